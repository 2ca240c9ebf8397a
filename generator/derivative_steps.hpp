// The web derivatives within a generation run: their settings checked
// before anything is written, one master's derivatives made (on a worker
// thread), and the tree tidied and its record written once the run is done.
#pragma once

#include <string>
#include <vector>

#include "generator/derivative_run.hpp"
#include "generator/mets_generator.hpp"
#include "imagetree/folders.hpp"

namespace brevantis::generator {

// Reads and checks the derivative settings of the job: the presentation
// size (1000 to 3000), the JPEG quality (1 to 100), and a web folder outside
// the masters' tree. Off (and unchecked) in the legacy form and without
// derivatives. Errors are InvalidArgument, in German.
Result<DerivativeRun> PlanDerivatives(const MetsGenerator& gen);

// The masters that would make the same derivative: two of one folder with
// the same name (a.tif and a.jpg), or one in a folder named thumbs or max
// and one in the folder above with the same name. All of them in one
// InvalidArgument error naming both files of each pair; checked before
// anything is written.
Status CheckNameClashes(const MetsGenerator& gen, const FolderMap& folders);

// Without derivatives in the DFG-Viewer form: the warning, before the run,
// that TIFF masters would go into the METS files, which the viewer cannot
// show. Empty when none would.
std::string TiffWarning(const MetsGenerator& gen, const FolderMap& folders);

// Makes (or keeps, when current) the derivatives of the master at path,
// which lies in folderBelow below the image folder.
Result<PageDerivatives> DeriveImage(const DerivativeRun& run, const std::string& path, const std::string& folderBelow,
                                    const std::string& name);

// DeriveImage for every image of the folders but the image folder itself, in
// their order, on WorkerThreads() threads.
std::vector<Result<PageDerivatives>> DeriveAll(const DerivativeRun& run, const FolderMap& folders,
                                               const std::string& imageFolder, const std::string& root,
                                               MetsFormat format);

// The log entries of one master's derivatives; a failure becomes the run's
// error.
Status RecordDerivatives(MetsGenerator& gen, const std::string& master, const Result<PageDerivatives>& page);

// Makes the web folder and, for options other than those recorded, removes
// the record (a run stopped half-way then leaves no record that would keep
// derivatives of mixed options).
Status StartDerivatives(MetsGenerator& gen, const DerivativeRun& run);

// After a complete run: removes the derivatives whose master is gone
// (logged) and records the options.
Status FinishDerivatives(MetsGenerator& gen, const DerivativeRun& run);

// The web address of a derivative: internetdir, then prefix (the unit's
// own folder in the single job, empty in the batch), then its path.
std::string DerivativeAddress(const std::string& internetDir, const std::string& prefix, const std::string& relative);

}  // namespace brevantis::generator
