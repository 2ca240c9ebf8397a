// The names of files being written: a file is written under a temporary
// name beside its target and renamed over it when complete. A run that is
// killed leaves such a file behind; the walks of the image tree and the
// upload must never take one for content, and a later run removes the ones
// whose writer is gone.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

namespace brevantis {

// ".<target>.<pid>.<n>.tmp": hidden, and the writer's process id in the name,
// so a leftover can be told from a file still being written.
std::string StagedTempName(std::string_view target, pid_t writer, unsigned counter);

// True for a name of the form StagedTempName gives.
bool IsStagedTempName(std::string_view name);

// True for a staged temporary name whose writing process no longer runs.
bool IsAbandonedTempName(std::string_view name);

// Removes, in folder, the abandoned temporary files of target (best effort:
// a file that cannot be removed stays). Answers how many were removed.
size_t RemoveAbandonedTemps(const std::string& folder, std::string_view target);

}  // namespace brevantis
