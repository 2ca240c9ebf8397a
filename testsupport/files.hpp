// Files as tests read and write them: whole, and without error handling of
// their own (a test checks the content it expects).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace brevantis::testing {

// The path as the program takes it: UTF-8 text. (On Windows a path does not
// turn into a std::string by itself, and its narrow form is the code page's.)
std::string Utf8(const std::filesystem::path& path);

// The file's bytes; empty when it cannot be read.
std::string ReadFile(const std::filesystem::path& path);

// Replaces the file's content by text, making missing folders on the way.
void WriteFile(const std::filesystem::path& path, std::string_view text);

}  // namespace brevantis::testing
