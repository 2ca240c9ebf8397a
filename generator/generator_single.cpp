// The single job: one METS file for the unit whose images lie in
// imagefolder, one section per subfolder, pages numbered across sections.
#include "base/path.hpp"
#include "imagetree/local_name.hpp"
#include "base/percent_encoding.hpp"
#include "base/url_path.hpp"
#include "generator/derivative_steps.hpp"
#include "generator/generator_steps.hpp"
#include "core/console.hpp"
#include "imagetree/folders.hpp"

namespace brevantis {
namespace {

// The web address of an image: internetdir, the escaped parent folder and
// the file's path below the image folder. The legacy form takes the
// section's parent folder and escapes only what breaks a URL; the
// DFG-Viewer form takes the unit folder itself (the one the link in the
// finding aid names, also for sections nested deeper) and encodes every
// segment as the link does.
std::string ImageAddress(const MetsGenerator& gen, const std::string& unitName, const std::string& parentName,
                         const std::string& file) {
  const bool legacy = gen.Format == MetsFormat::Legacy;
  const std::string root = CleanPath(gen.Config.ImageFolder);
  const std::string escapedParent = legacy ? EscapeUrlPathChars(parentName) : PercentEncodeSegments(unitName);
  gen.Log(kLevelInfo, "Escaped Folder: " + escapedParent);
  console::Line(escapedParent);
  const std::string local =
      legacy ? ReturnLocalPath(file, root) : PercentEncodeSegments(generator::Below(file, root));
  gen.Log(kLevelInfo, "Local Path: " + local);
  console::Line(local);
  return JoinUrlPath(gen.Config.InternetDir, CollapseDoubleSlashes(escapedParent + "/" + local));
}

}  // namespace

Status MetsGenerator::CreateMetsSingle() {
  if (auto prepared = generator::Prepare(*this); !prepared) return prepared;
  MetsGenerator work = generator::WorkingGenerator(*this);

  const std::string unitName = LocalBaseName(Config.ImageFolder);
  const std::string signature = DeriveSignature(Config, unitName);
  const std::string title = generator::LookUpTitle(*this, signature);

  generator::StartDocument(work.Mets, *this);
  generator::DescribeUnit(work.Mets, Config, signature, Ead.FileUnitRecord(signature), Ead.EadId());
  work.Mets.AddMonograph("LOG", title, "1");

  std::vector<std::string> leftovers;
  auto folders = WalkDir(Config.ImageFolder, &leftovers);
  if (!folders) {
    Log(kLevelError, "Bilderverzeichnis konnte nicht gelesen werden", ErrorData(folders.error_value()));
    return folders.error_value();
  }
  // Matched before anything is written: a METS file for a unit that cannot
  // be linked would be left behind on its own.
  const bool matched = Ead.HasFileUnit(signature);
  if (!matched && !Preview)
    return generator::NoUnitsFor(*this, {generator::UnmatchedFolder(unitName, unitName, signature)});
  auto derivatives = generator::PlanDerivatives(*this);
  if (!derivatives) {
    Log(kLevelError, derivatives.error());
    return derivatives.error_value();
  }
  const bool derive = derivatives->on && !DryRun;
  if (derivatives->on) {
    if (auto clashes = generator::CheckNameClashes(*this, *folders); !clashes) return clashes;
  }
  Warn(generator::TiffWarning(*this, *folders));
  if (derive) {
    if (auto started = generator::StartDerivatives(*this, *derivatives); !started) return started;
  }
  const std::string root = CleanPath(Config.ImageFolder);
  // The derivatives are made ahead on every core, the pages then taken in
  // order; only the images being decoded are in memory.
  std::vector<Result<generator::PageDerivatives>> derived;
  if (derive) derived = generator::DeriveAll(*derivatives, *folders, Config.ImageFolder, root, Format);
  size_t nextDerived = 0;
  int section = 0;
  int page = 1;
  size_t done = 0;
  for (const auto& [folder, files] : *folders) {
    console::Line("Key: " + folder);
    const auto parts = generator::SplitPath(folder);
    const std::string sectionName = parts.back();
    const std::string parentName = parts.size() >= 2 ? parts[parts.size() - 2] : std::string();
    Log(kLevelInfo, "Folder: " + parentName);
    Log(kLevelInfo, "Subfolder: " + sectionName);
    Log(kLevelInfo, "Key: " + folder, generator::AllowedTypesData(Format));
    if (folder != Config.ImageFolder) {
      ++section;
      const std::string sectionId = work.Mets.AddSection(sectionName, std::to_string(section));
      for (const auto& name : files.names) {
        const std::string file = files.Path(name);
        auto info = generator::ExamineFile(*this, file);
        if (!info) return info.error_value();
        if (!info->image) continue;
        const std::string address = ImageAddress(*this, unitName, parentName, file);
        Log(kLevelInfo, "Local Path: " + address);
        console::Line(address);
        if (!derive) {
          generator::AddPage(work.Mets, Config.Download, page, info->size, address, title, sectionId);
          ++page;
          continue;
        }
        const auto& made = derived[nextDerived++];
        if (auto recorded = generator::RecordDerivatives(*this, file, made); !recorded) return recorded;
        generator::DerivativeFiles files;
        files.presentation = generator::DerivativeAddress(Config.InternetDir, unitName, made->presentation);
        files.thumb = generator::DerivativeAddress(Config.InternetDir, unitName, made->thumb);
        if (!made->max.empty()) files.max = generator::DerivativeAddress(Config.InternetDir, unitName, made->max);
        files.presentationSize = made->presentationSize;
        files.thumbSize = made->thumbSize;
        files.maxSize = made->maxSize;
        files.downloadMaster = derivatives->uploadMasters;
        generator::AddPage(work.Mets, Config.Download, page, info->size, address, title, sectionId, &files);
        ++page;
      }
    }
    if (OnFolderDone) OnFolderDone(++done, folders->size());
  }

  // A METS file without pages shows nothing in the viewer and fails its
  // profile: the DFG-Viewer form writes none and links nothing.
  const bool left = page == 1 && Format != MetsFormat::Legacy;
  if (DryRun) {
    if (left) {
      Counts.FoldersWithoutImages.push_back(unitName);
      return Status::Ok();
    }
    Planned.push_back({Config.ImageFolder + "/mets.xml", signature, DaoLinkTarget(Config.InternetDir, unitName),
                       static_cast<size_t>(page - 1), Counts.FilesSkipped});
    Planned.back().folder = unitName;
    Planned.back().title = title;
    Planned.back().matched = matched;
    Counts.MetsWritten = Counts.UnitsLinked = matched ? 1 : 0;
    return Status::Ok();
  }
  generator::RemoveLeftovers(*this, leftovers);
  if (left) {
    generator::RecordFolderWithoutImages(*this, unitName);
    return generator::WriteFindingAid(*this);
  }
  if (derive) {
    if (auto finished = generator::FinishDerivatives(*this, *derivatives); !finished) return finished;
  }
  if (auto written = generator::WriteMets(work, Config.ImageFolder, signature); !written) return written;
  ++Counts.MetsWritten;
  if (auto linked = generator::LinkUnit(work, signature, unitName, "daoloc: "); !linked) return linked;
  ++Counts.UnitsLinked;
  return generator::WriteFindingAid(*this);
}

}  // namespace brevantis
