// What the staging and committing of files does the same on every system.
#include "base/atomic_file.hpp"

namespace brevantis {

ContentWriter WholeContent(std::string_view bytes) {
  return [bytes](const ByteSink& sink) { sink(bytes); };
}

Status WriteFileAtomically(const std::string& path, std::string_view bytes, Durability durability,
                           FileMode mode) {
  return WriteFileAtomically(path, WholeContent(bytes), durability, mode);
}

Status WriteFileAtomically(const std::string& path, const ContentWriter& produce, Durability durability,
                           FileMode mode) {
  return CommitFile(StageFile(path, produce, durability, mode), durability);
}

}  // namespace brevantis
