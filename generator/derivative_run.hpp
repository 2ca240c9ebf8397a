// What a run knows of its web derivatives once their settings are checked.
#pragma once

#include <string>

#include "derivatives/make.hpp"

namespace brevantis::generator {

struct DerivativeRun {
  bool on = false;  // the job asks for them and the format uses them
  derivatives::Options options;
  std::string webFolder;  // cleaned
  std::string imageRoot;  // the image folder, cleaned
  // The derivatives present were made with these options: a current one is
  // kept. Otherwise every derivative is made anew.
  bool recordMatches = false;
  bool uploadMasters = false;
};

// One master's derivatives as a page of the METS file names them: paths
// relative to the web folder (which the addresses continue), and their sizes.
struct PageDerivatives {
  std::string presentation, thumb, max;
  int64_t presentationSize = 0, thumbSize = 0, maxSize = 0;
  bool made = false;  // false: all were current and kept
  int pages = 1;      // of the master; more than 1: the first was taken
};

}  // namespace brevantis::generator
