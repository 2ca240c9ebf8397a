// What an upload with web derivatives sends: the derivatives, each unit's
// METS file, and the masters only when asked to.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "transfer/upload.hpp"

namespace brevantis::transfer {

// Every JPEG of the web folder (not its record, nor files being written),
// every mets.xml of the image folder, and with withMasters every file of the
// image folder that isMaster takes; each at its path below its own folder,
// so that both trees meet under the remote root. Sorted by that path, a
// derivative ahead of a METS file of the same folder. Symbolic links and
// special files are left out. A folder that cannot be read answers an
// IOError. A JPEG master at the same path as its presentation image would
// overwrite it on the server: it is left out and added to shadowed.
Result<std::vector<UploadFile>> PublishedWithDerivatives(const std::string& imageFolder, const std::string& webFolder,
                                                         bool withMasters,
                                                         const std::function<bool(const std::string&)>& isMaster,
                                                         std::vector<std::string>* shadowed = nullptr);

// The sum of the sizes of the listed files.
int64_t TotalSize(const std::vector<UploadFile>& files);

}  // namespace brevantis::transfer
