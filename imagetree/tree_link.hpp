// The one rule for symbolic links among the images, which generation and
// upload both follow: a METS file must never list a file the upload leaves
// out, nor the upload send one the METS files do not list.
#pragma once

#include <string>

namespace brevantis {

// What a symbolic link in the image tree stands for.
struct TreeLink {
  // Taken: the link names, with every link on the way resolved, a regular
  // file inside the image folder (itself resolved the same way).
  bool taken = false;
  // The file it names (resolved), where taken.
  std::string target;
  // Why it is left out (German, for the log), where not taken.
  std::string reason;
};

// The verdict for the link at path below the image folder root.
TreeLink ResolveTreeLink(const std::string& root, const std::string& path);

}  // namespace brevantis
