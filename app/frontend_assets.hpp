// The built user interface, embedded into the executable at build time:
// each file by its path below the build's output folder ("index.html").
#pragma once

#include <map>
#include <string>
#include <string_view>

const std::map<std::string, std::string_view>& FrontendAssets();
