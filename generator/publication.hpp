// What an upload publishes of an image folder: what the METS files list,
// nothing else. The images taken (the generator's rule: an image type, in a
// folder below the image folder, a symbolic link only into the image
// folder) and each folder's mets.xml go; settings files, finding aids and
// their backups, Thumbs.db, desktop.ini, hidden files and every other file
// stay at home. A file is never sent when its content is not what its name
// says (an image type must start like one, a mets.xml must be METS) or when
// it holds the connection's password, so that a settings file goes nowhere
// whatever it is called.
//
// Derived images, once they exist, join the files here.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/result.hpp"

namespace brevantis {

struct PublishedFile {
  std::string local;  // the file read (a link's target)
  std::string name;   // below the image folder, "/"-separated, as stored on the server
  int64_t size = 0;
  int64_t mtime = 0;  // last modification, seconds since 1970
};

struct Publication {
  std::vector<PublishedFile> files;
  int64_t bytes = 0;
  // Files that are no part of the publication (paths), in walk order.
  std::vector<std::string> leftHome;
  // Files the METS files may list but that are not sent: path and why.
  // Any of them makes the upload's result "mit Fehlern".
  std::vector<std::pair<std::string, std::string>> refused;
};

// Plans the publication of the image folder. password: the connection's,
// which no file sent may contain (ignored when empty). readContents false
// selects by name, type and kind of file alone, without opening a file: a
// look before a run, which must stay quick on an archive of hundreds of
// thousands of images, and where the upload itself checks the contents.
Result<Publication> PlanPublication(const std::string& imageFolder, const std::string& password,
                                    bool readContents = true);

// "Nicht hochgeladen (kein Bestandteil der Veröffentlichung): N Dateien"
// with the first names; empty when nothing was left at home.
std::string LeftHomeSummary(const Publication& publication, size_t firstNames = 10);

}  // namespace brevantis
