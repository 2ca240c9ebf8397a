// Files as tests read and write them: whole, and without error handling of
// their own (a test checks the content it expects).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace brevantis::testing {

// The file's bytes; empty when it cannot be read.
std::string ReadFile(const std::filesystem::path& path);

// Replaces the file's content by text, making missing folders on the way.
void WriteFile(const std::filesystem::path& path, std::string_view text);

}  // namespace brevantis::testing
