#include "functionality/generate.hpp"

#include "functionality/mets_generator.hpp"

namespace brevantis {

Result<RunSummary> GenerateMets(const FileValues& settings, const RunServices& services) {
  MetsGenerator run;
  run.Config = DeepCopy(settings);
  run.Ead.Init();
  // The text fixes the query form (prefixed or plain) of this finding aid.
  run.Ead.SetEADFile(settings.EAD);
  run.Logger = services.log;
  run.OnFolderDone = services.onFolder;
  if (Status generated = run.Controller(); !generated) return generated.error_value();
  return RunSummary{run.Counts.MetsWritten, run.Counts.UnitsLinked, run.Config.EADPath};
}

}  // namespace brevantis
