// The single job: one METS file for the unit whose images lie in
// imagefolder, one section per subfolder, pages numbered across sections.
#include "base/path.hpp"
#include "base/percent_encoding.hpp"
#include "functionality/generator_steps.hpp"
#include "functions/console.hpp"
#include "utils/folders.hpp"

namespace brevantis {
namespace {

// The web address of an image: internetdir, the escaped parent folder and
// the file's path below the image folder.
std::string ImageAddress(const MetsGenerator& gen, const std::string& parentName, const std::string& file) {
  // Only the image's direct parent folder is escaped here; the later join puts it ahead of local.
  const std::string escapedParent = EscapeUrlPathChars(parentName);
  gen.Log(kLevelInfo, "Escaped Folder: " + escapedParent);
  console::Line(escapedParent);
  const std::string local = ReturnLocalPath(file, gen.Config.ImageFolder);
  gen.Log(kLevelInfo, "Local Path: " + local);
  console::Line(local);
  // Slashes are collapsed before the base is put in front, so the double slash after the scheme in
  // internetdir is not touched.
  const std::string relative = CollapseDoubleSlashes(escapedParent + "/" + local);
  const std::string& base = gen.Config.InternetDir;
  // Exactly one slash is put between base and relative when base ends in one or none; the empty
  // check must come first, as back() on an empty string is undefined.
  return !base.empty() && base.back() == '/' ? base + relative : base + "/" + relative;
}

}  // namespace

// Signature and title come from the image folder's name alone and are looked up once, before the
// walk, because all sections share them. The document grows in work, while log, counts and
// callback stay with this object. An unreadable file ends the job before any METS file is written.
Status MetsGenerator::CreateMetsSingle() {
  if (auto prepared = generator::Prepare(*this); !prepared) return prepared;
  MetsGenerator work = generator::WorkingGenerator(*this);

  const std::string unitName = BaseName(Config.ImageFolder);
  const std::string signature = DeriveSignature(Config, unitName);
  const std::string title = generator::LookUpTitle(*this, signature);

  generator::StartDocument(work.Mets, Config);
  work.Mets.AddMonograph("LOG", title, "1");

  auto folders = WalkDir(Config.ImageFolder);
  if (!folders) {
    Log(kLevelError, "Bilderverzeichnis konnte nicht gelesen werden", ErrorData(folders.error_value()));
    return folders.error_value();
  }
  int section = 0;
  // Declared outside the folder loop and raised only after an image is added: if the first section
  // has three images, the next one starts at page 4. Files that are no images use up no number.
  int page = 1;
  size_t done = 0;
  for (const auto& [folder, files] : *folders) {
    console::Line("Key: " + folder);
    const auto parts = generator::SplitPath(folder);
    const std::string sectionName = parts.back();
    // The size check keeps parts.size() - 2 from wrapping around when the path has a single part;
    // the parent is then empty.
    const std::string parentName = parts.size() >= 2 ? parts[parts.size() - 2] : std::string();
    Log(kLevelInfo, "Folder: " + parentName);
    Log(kLevelInfo, "Subfolder: " + sectionName);
    Log(kLevelInfo, "Key: " + folder, generator::AllowedTypesData());
    // Files lying directly in the image folder give neither a section nor a page, but the folder
    // still counts in the progress told to OnFolderDone.
    if (folder != Config.ImageFolder) {
      ++section;
      work.Mets.AddSection(sectionName, std::to_string(section));
      for (const auto& file : files) {
        auto info = generator::ExamineFile(*this, file);
        if (!info) return info.error_value();
        if (!info->image) continue;
        const std::string address = ImageAddress(*this, parentName, file);
        Log(kLevelInfo, "Local Path: " + address);
        console::Line(address);
        generator::AddPage(work.Mets, Config.Download, page, info->size, address, title, sectionName);
        ++page;
      }
    }
    if (OnFolderDone) OnFolderDone(++done, folders->size());
  }

  // The METS file is written before the unit is linked to it, and the finding aid comes last, so a
  // failed write leaves no link behind in a saved finding aid.
  if (auto written = generator::WriteMets(work, Config.ImageFolder, signature); !written) return written;
  ++Counts.MetsWritten;
  if (auto linked = generator::LinkUnit(work, signature, unitName, "daoloc: "); !linked) return linked;
  ++Counts.UnitsLinked;
  return generator::WriteFindingAid(*this, Config.ImageFolder + "/" + Config.EADName);
}

}  // namespace brevantis
