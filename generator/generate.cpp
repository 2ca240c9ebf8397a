/*
 * Carries out one generation job: copies the settings and services into a new MetsGenerator, lets
 * Controller() do the work and turns its counts into the summary. When Controller() fails, its
 * error is returned and no summary is made.
 */
#include "generator/generate.hpp"

#include "generator/mets_generator.hpp"

namespace brevantis {

Result<RunSummary> GenerateMets(const FileValues& settings, const RunServices& services) {
  MetsGenerator run;
  run.Config = DeepCopy(settings);
  run.Ead.Init();
  // The text fixes the query form (prefixed or plain) of this finding aid.
  run.Ead.SetEADFile(settings.EAD);
  run.Logger = services.log;
  run.OnFolderDone = services.onFolder;
  // CreateMets stops before writing on DryRun alone, so a preview has to set it too.
  run.DryRun = services.dryRun || services.preview;
  run.Preview = services.preview;
  run.ListOnConsole = services.listOnConsole;
  run.OnWarning = services.onWarning;
  run.KeepBackups = services.keepBackups;
  if (Status generated = run.Controller(); !generated) return generated.error_value();
  RunSummary summary;
  summary.metsWritten = run.Counts.MetsWritten;
  summary.unitsLinked = run.Counts.UnitsLinked;
  summary.filesSkipped = run.Counts.FilesSkipped;
  summary.findingAid = run.Config.EADPath;
  summary.backup = run.Counts.Backup;
  summary.original = run.Counts.Original;
  summary.planned = std::move(run.Planned);
  summary.foldersWithoutImages = std::move(run.Counts.FoldersWithoutImages);
  summary.warnings = std::move(run.Counts.Warnings);
  return summary;
}

}  // namespace brevantis
