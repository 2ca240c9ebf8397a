// The image tree on disk: files grouped by folder, file addresses relative
// to the image folder, the size of a tree and the names of its folders.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "core/result.hpp"

namespace brevantis {

// The files directly in one folder. A large tree lists millions of files:
// they are kept by name, which mostly fits in the string itself, and joined
// to their folder only where a whole path is needed.
struct FolderFiles {
  std::string folder;              // the folder the names are in, cleaned
  std::vector<std::string> names;  // ascending

  // The file's path: the folder joined with its name.
  std::string Path(const std::string& name) const;
  std::vector<std::string> Paths() const;
};

// Folder path -> the files directly in it. Iterating the map visits the
// folders in ascending path order.
using FolderMap = std::map<std::string, FolderFiles>;

// Groups every file under root (any depth, any type; symbolic links are
// listed, not followed) by the folder that directly contains it. Files
// directly in root are listed under root exactly as passed, with the
// cleaned root as their folder; every other folder is joined with "/" and
// cleaned, and is its own key. Folders without files have no entry.
// A folder that cannot be read, or a missing root, answers the error (of
// several, the first on the shallowest level, in name order).
// Files being written (staged temporary names) are never listed; those left
// behind by a writer that is gone are added to abandonedTemps when given.
// Once stop is raised (from another thread) the walk ends at the next folder
// with an error: the caller no longer wants the tree.
Result<FolderMap> WalkDir(const std::string& root, std::vector<std::string>* abandonedTemps = nullptr,
                          const std::atomic<bool>* stop = nullptr);

// The path of a file below the image folder as the path part of its web
// address: every occurrence of the image-folder text removed, the characters
// that break a URL path percent-encoded (EscapeUrlPathChars), "//" made "/".
std::string ReturnLocalPath(const std::string& filePath, const std::string& imageFolder);

// Every "//" made "/", in one left-to-right pass (so "///" gives "//").
std::string CollapseDoubleSlashes(std::string_view text);

// Sum of the sizes of all regular files in the tree, files being written
// left out. Symbolic links are neither counted nor followed. An error stops the walk, as in WalkDir.
Result<int64_t> DirSize(const std::string& root);

// Base names of all folders of the tree, the root's own name included,
// ascending byte order, duplicates kept.
Result<std::vector<std::string>> GetDirNames(const std::string& root);

// The size of a regular file, symbolic links followed, named relative to an
// open folder (or to the working folder with platform::kWorkingFolderFd). Like
// std::filesystem::file_size, a folder answers "is a directory" and any other
// kind of file "not supported".
std::error_code RegularFileSize(int folderFd, const std::string& name, int64_t& size);

}  // namespace brevantis
