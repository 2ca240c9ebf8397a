/*
 * Fills the prefix-to-URI map, replacing whatever it held before.
 */
#include "types/ead.hpp"

namespace brevantis {

void Ead::Init() {
  NsMap = {{"ead", kNsEad}, {"xlink", kNsXlink}, {"mets", kNsMets}, {"mods", kNsMods}};
}

}  // namespace brevantis
