// The batch: one METS file for every folder of the image tree that holds
// files, each unit found by the signature derived from its folder name.
#include "functionality/generator_steps.hpp"
#include "functions/console.hpp"
#include "utils/folders.hpp"

namespace brevantis {

Status MetsGenerator::CreateMets() {
  if (auto prepared = generator::Prepare(*this); !prepared) return prepared;
  MetsGenerator work = generator::WorkingGenerator(*this);

  auto folders = WalkDir(Config.ImageFolder);
  if (!folders) {
    Log(kLevelError, "Bilderverzeichnis konnte nicht gelesen werden", ErrorData(Error{folders.error()}));
    return Error{folders.error()};
  }
  const Json allowedTypes = generator::AllowedTypesData();
  size_t done = 0;
  for (const auto& [folder, files] : *folders) {
    console::Line("Key: " + folder);
    Log(kLevelInfo, "Key: " + folder, allowedTypes);
    if (folder != Config.ImageFolder) {
      generator::StartDocument(work, Config);
      const auto parts = generator::SplitPath(folder);
      if (console::Verbose())
        for (const auto& part : parts) console::Line(part);
      const std::string folderName = parts.back();
      work.Mets.AddMonograph("LOG", folderName, "1");

      std::string signature = folderName;
      std::string title;
      int page = 0;
      for (const auto& file : files) {
        auto info = generator::ExamineFile(*this, file);
        if (!info) return Error{info.error()};
        if (!info->image) continue;
        ++page;
        const std::string address = Config.InternetDir + ReturnLocalPath(file, Config.ImageFolder);
        if (page == 1) {
          // Signature and title depend on the folder alone: derived once the
          // folder's first image is seen.
          if (Config.QUVStructure) signature = DeriveSignature(Config, folderName);
          title = generator::LookUpTitle(*this, signature);
        }
        generator::AddPage(work, page, info->size, address, title, "LOG");
      }

      if (auto written = generator::WriteMets(work, folder, folder); !written) return written;
      ++Counts.MetsWritten;
      if (auto linked = generator::LinkUnit(work, signature, folderName, "daoloc: " + signature); !linked)
        return linked;
      ++Counts.UnitsLinked;
    }
    if (OnFolderDone) OnFolderDone(++done, folders->size());
  }
  return generator::WriteFindingAid(*this, Config.ImageFolder + "/ead.xml");
}

}  // namespace brevantis
