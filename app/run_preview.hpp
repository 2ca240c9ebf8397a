// The "Probelauf" of the generator page: the planning pass of a dry run
// (folders, the unit each one matches, files not taken) and what an upload
// would send, without writing anything, without a stored log and without
// waiting for a running generation.
#pragma once

#include "core/front_door.hpp"
#include "core/result.hpp"
#include "types/settings/config.hpp"

#include <nlohmann/json.hpp>

namespace brevantis {

class App;

// {"folders", "matched", "unmatched", "deeper", "hint", "units": [{"folder",
//  "signature", "title", "images", "notTaken": [names], "depth",
//  "matched"}], "foldersWithoutImages": [..], "notTaken", "upload": {"files",
//  "bytes", "leftHome", "refused"} or null, "milliseconds", "planMilliseconds"}
// The upload's figures come from names and file types; its search of every
// file for the password is left to the upload itself.
// hint: the plain sentence about folders deeper than one level below the
// image folder (a folder chosen one level too high); empty when none are.
// Fails with the run's own error on settings it cannot use.
Result<nlohmann::ordered_json> PreviewRun(App& app, const front_door::Context& ctx, const Config& config);

// "30 Ordner liegen eine Ebene tiefer – ist der Bilderordner richtig gewählt?"
// for deeper folders of which the deepest lies maxDepth levels down; empty
// for none.
std::string DeeperFoldersHint(size_t deeper, size_t maxDepth);

}  // namespace brevantis
