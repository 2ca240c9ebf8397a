// The batch: one METS file for every folder of the image tree that holds
// files, each unit found by the signature derived from its folder name.
//
// Reading the image sizes and building and writing the METS files costs the
// most and depends on nothing but the folder, so it runs on worker threads,
// a few folders ahead. Everything the user sees in order (the session log,
// the mets.xml file appearing under its name, the link in the finding aid)
// happens on this thread, folder after folder, exactly as in a serial run: a
// METS file prepared ahead of a failure is discarded, never renamed into
// place.
#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <future>
#include <utility>

#include "base/path.hpp"
#include "imagetree/local_name.hpp"
#include "base/percent_encoding.hpp"
#include "base/url_path.hpp"
#include "generator/derivative_steps.hpp"
#include "generator/generator_steps.hpp"
#include "core/console.hpp"
#include "core/ordered_work.hpp"
#include "imagetree/folders.hpp"

namespace brevantis {
namespace {

// What is known of a folder before its files are read: the unit it stands
// for and that unit's title. Only folders holding an image get a title.
struct FolderPlan {
  const std::string* folder = nullptr;
  FolderFiles* files = nullptr;
  bool root = false;
  std::string name;
  std::string below;  // the path below the image folder, which the link names
  std::string signature;
  std::string title;
  std::optional<UnitRecord> unit;
  // No METS file: the folder holds no image and the format leaves such
  // folders out.
  bool left = false;
};

// What every METS file of a run shares.
struct RunForm {
  const FileValues& config;
  MetsFormat format;
  const std::string& createDate;
  const std::string& eadId;
  const std::string& root;  // the image folder, cleaned, that web addresses are relative to
  const generator::DerivativeRun& derivatives;
};

// A folder opened for work on its files by name alone, closed with it.
// Without the folder open, each file is looked up by its whole path.
class OpenFolder {
 public:
  OpenFolder() = default;
#ifdef _WIN32
  // Windows opens files by path only.
  explicit OpenFolder(const std::string& path) : path_(&path) {}
#else
  explicit OpenFolder(const std::string& path)
      : path_(&path), fd_(::open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)) {}
#endif
  OpenFolder(OpenFolder&& other) noexcept : path_(other.path_), fd_(std::exchange(other.fd_, -1)) {}
  OpenFolder& operator=(OpenFolder&& other) noexcept {
    std::swap(path_, other.path_);
    std::swap(fd_, other.fd_);
    return *this;
  }
  ~OpenFolder() {
#ifndef _WIN32
    if (fd_ >= 0) ::close(fd_);
#endif
  }

  Result<generator::FileInfo> Inspect(const std::string& file, const std::string& name, const std::string& root,
                                      MetsFormat format) const {
    if (fd_ < 0) return generator::InspectFile(file, root, format);
    return generator::InspectFile(file, root, format, fd_, &name);
  }

  Result<StagedFile> Stage(const std::string& name, std::string_view bytes) const {
    if (fd_ < 0) return StageFile(*path_ + "/" + name, bytes, Durability::Cached);
    return StageFileIn(fd_, *path_, name, bytes, Durability::Cached);
  }

 private:
  const std::string* path_ = nullptr;
  int fd_ = -1;
};

// What a worker found in a folder and prepared for it. The folder stays open
// until its METS file is committed or discarded.
struct FolderWork {
  OpenFolder folder;
  std::vector<Result<generator::FileInfo>> files;  // up to the first failure
  // Of each image among files, with derivatives on: its derivatives, up to
  // the first failure.
  std::vector<Result<generator::PageDerivatives>> derivatives;
  std::optional<Result<StagedFile>> mets;          // none after a failure
};

bool HoldsImage(const std::vector<std::string>& files, MetsFormat format) {
  for (const auto& file : files)
    if (IsImageExtension(FileExtension(file), format)) return true;
  return false;
}

// Titles come from the finding aid, which only this thread touches; linking
// a unit never changes a title, so they can all be looked up first. Every
// folder is matched to its unit here, before anything is written: one folder
// without a unit would otherwise stop the run half-way, with some METS files
// written and the finding aid unchanged. unmatched lists those folders.
std::vector<FolderPlan> PlanFolders(MetsGenerator& gen, FolderMap& folders, const std::string& root,
                                    std::vector<std::string>& unmatched) {
  std::vector<FolderPlan> plans;
  plans.reserve(folders.size());
  for (auto& [folder, files] : folders) {
    FolderPlan plan;
    plan.folder = &folder;
    plan.files = &files;
    plan.root = folder == gen.Config.ImageFolder;
    if (!plan.root) {
      plan.name = LocalBaseName(folder);
      plan.below = generator::Below(folder, root);
      plan.signature = plan.name;
      const bool images = HoldsImage(files.names, gen.Format);
      if (images) {
        if (gen.Config.QUVStructure) plan.signature = DeriveSignature(gen.Config, plan.name);
        plan.title = generator::LookUpTitle(gen, plan.signature);
      }
      plan.left = !images && gen.Format != MetsFormat::Legacy;
      if (!plan.left) {
        plan.unit = gen.Ead.FileUnitRecord(plan.signature);
        if (!plan.unit) unmatched.push_back(generator::UnmatchedFolder(plan.below, plan.name, plan.signature));
      }
    }
    plans.push_back(std::move(plan));
  }
  return plans;
}

// What a dry run reports of the folders: the METS files and links a run
// would write, and the files it would not take.
void PlanOnly(MetsGenerator& gen, const std::vector<FolderPlan>& plans) {
  for (const auto& plan : plans) {
    if (plan.root) continue;
    PlannedUnit unit{*plan.folder + "/" + generator::kUnitMetsName, plan.signature, DaoLinkTarget(gen.Config.InternetDir, plan.below)};
    for (const auto& name : plan.files->names) {
      if (IsImageExtension(FileExtension(name), gen.Format)) {
        ++unit.images;
        continue;
      }
      if (name == generator::kUnitMetsName) continue;
      ++unit.skipped;
      if (gen.Preview) unit.notTaken.push_back(name);
    }
    gen.Counts.FilesSkipped += unit.skipped;
    if (plan.left) {
      gen.Counts.FoldersWithoutImages.push_back(plan.below);
      continue;
    }
    unit.folder = plan.below;
    unit.title = plan.title;
    unit.depth = static_cast<size_t>(std::count(plan.below.begin(), plan.below.end(), '/')) + 1;
    unit.matched = plan.unit.has_value();
    if (unit.matched) ++gen.Counts.MetsWritten;
    gen.Planned.push_back(std::move(unit));
  }
  gen.Counts.UnitsLinked = gen.Counts.MetsWritten;
}

// Reads the folder's files and writes its METS file under a temporary name.
FolderWork PrepareFolder(const RunForm& form, const FolderPlan& plan) {
  FolderWork work;
  if (plan.root) return work;
  const FileValues& config = form.config;
  Mets mets;
  generator::StartDocument(mets, config, form.format, form.createDate);
  generator::DescribeUnit(mets, config, plan.signature, plan.unit, form.eadId);
  mets.AddMonograph("LOG", plan.name, "1");
  mets.ReservePages(plan.files->names.size());
  work.folder = OpenFolder(*plan.folder);
  int page = 0;
  for (const auto& name : plan.files->names) {
    const std::string file = plan.files->Path(name);
    work.files.push_back(work.folder.Inspect(file, name, form.root, form.format));
    const auto& info = work.files.back();
    if (!info) return work;
    if (!info->image) continue;
    ++page;
    const std::string address =
        form.format == MetsFormat::Legacy
            ? JoinUrlPath(config.InternetDir, ReturnLocalPath(file, form.root))
            : JoinUrlPath(config.InternetDir, PercentEncodeSegments(generator::Below(file, form.root)));
    if (!form.derivatives.on) {
      generator::AddPage(mets, config.Download, page, info->size, address, plan.title, "LOG");
      continue;
    }
    work.derivatives.push_back(generator::DeriveImage(form.derivatives, file, plan.below, name));
    const auto& made = work.derivatives.back();
    if (!made) return work;
    generator::DerivativeFiles files;
    files.presentation = generator::DerivativeAddress(config.InternetDir, "", made->presentation);
    files.thumb = generator::DerivativeAddress(config.InternetDir, "", made->thumb);
    if (!made->max.empty()) files.max = generator::DerivativeAddress(config.InternetDir, "", made->max);
    files.presentationSize = made->presentationSize;
    files.thumbSize = made->thumbSize;
    files.maxSize = made->maxSize;
    files.downloadMaster = form.derivatives.uploadMasters;
    generator::AddPage(mets, config.Download, page, info->size, address, plan.title, "LOG", &files);
  }
  if (!plan.left) work.mets = work.folder.Stage(generator::kUnitMetsName, mets.Serialize());
  return work;
}

void DiscardFolder(FolderWork& work) {
  if (work.mets && *work.mets) DiscardFile(**work.mets);
}

// Frees what a finished folder held: its file list and the texts of its plan.
// Kept for every folder until the end of the run, they would outgrow the
// finding aid itself on a large archive. Only the folder's own worker reads
// them, and it is done with the folder by then.
void ReleaseFolder(FolderPlan& plan) {
  std::vector<std::string>().swap(plan.files->names);
  std::string().swap(plan.files->folder);
  std::string().swap(plan.name);
  std::string().swap(plan.below);
  std::string().swap(plan.signature);
  std::string().swap(plan.title);
  plan.unit.reset();
}

}  // namespace

Status MetsGenerator::CreateMets() {
  // Reading the finding aid is mostly parsing, walking the image tree mostly
  // system calls: they run side by side. The walk only reads; a finding aid
  // that fails stops it and is told, as when the walk came second. With the
  // walk's listing on the console they run one after the other, so that the
  // lines keep their order.
  std::vector<std::string> leftovers;
  Result<FolderMap> folders = FolderMap{};
  if (!Config.ImageFolder.empty() && !ListOnConsole) {
    std::atomic<bool> findingAidFailed{false};
    auto reading = std::async(std::launch::async, [&] {
      Status prepared = generator::Prepare(*this);
      if (!prepared) findingAidFailed = true;
      return prepared;
    });
    folders = WalkDir(Config.ImageFolder, &leftovers, &findingAidFailed);
    if (auto prepared = reading.get(); !prepared) return prepared;
  } else {
    if (auto prepared = generator::Prepare(*this); !prepared) return prepared;
    folders = WalkDir(Config.ImageFolder, &leftovers);
  }
  MetsGenerator work = generator::WorkingGenerator(*this);
  if (!folders) {
    Log(kLevelError, "Bilderverzeichnis konnte nicht gelesen werden", ErrorData(folders.error_value()));
    return folders.error_value();
  }
  const std::string root = CleanPath(Config.ImageFolder);
  std::vector<std::string> unmatched;
  std::vector<FolderPlan> plans = PlanFolders(*this, *folders, root, unmatched);
  if (!unmatched.empty() && !Preview) return generator::NoUnitsFor(*this, unmatched);
  auto derivatives = generator::PlanDerivatives(*this);
  if (!derivatives) {
    Log(kLevelError, derivatives.error());
    return derivatives.error_value();
  }
  if (derivatives->on) {
    if (auto clashes = generator::CheckNameClashes(*this, *folders); !clashes) return clashes;
  }
  Warn(generator::TiffWarning(*this, *folders));
  if (DryRun) {
    PlanOnly(*this, plans);
    return Status::Ok();
  }
  generator::RemoveLeftovers(*this, leftovers);
  if (derivatives->on) {
    if (auto started = generator::StartDerivatives(*this, *derivatives); !started) return started;
  }
  const Json allowedTypes = generator::AllowedTypesData(Format);
  const std::string eadId = Ead.EadId();
  const RunForm form{Config, Format, CreateDate, eadId, root, *derivatives};

  auto finishFolder = [&](const FolderPlan& plan, const FolderWork& prepared) -> Status {
    const std::string& folder = *plan.folder;
    console::Line("Key: " + folder);
    Log(kLevelInfo, "Key: " + folder, allowedTypes);
    if (plan.root) return Status::Ok();
    if (ListOnConsole)
      for (const auto& part : generator::SplitPath(folder)) console::Line(part);
    size_t image = 0;
    for (size_t i = 0; i < prepared.files.size(); ++i) {
      if (plan.files->names[i] == generator::kUnitMetsName) continue;
      const std::string path = plan.files->Path(plan.files->names[i]);
      if (auto recorded = generator::RecordFile(*this, path, prepared.files[i]); !recorded) return recorded;
      if (!prepared.files[i]->image || image >= prepared.derivatives.size()) continue;
      if (auto recorded = generator::RecordDerivatives(*this, path, prepared.derivatives[image++]); !recorded)
        return recorded;
    }
    if (plan.left) {
      generator::RecordFolderWithoutImages(*this, plan.below);
      return Status::Ok();
    }
    if (auto written = generator::CommitMets(work, *prepared.mets, folder); !written) return written;
    ++Counts.MetsWritten;
    if (auto linked = generator::LinkUnit(work, plan.signature, plan.below, "daoloc: " + plan.signature); !linked)
      return linked;
    ++Counts.UnitsLinked;
    return Status::Ok();
  };

  Status status = Status::Ok();
  RunInOrder<FolderWork>(
      plans.size(), WorkerThreads(), 64, [&](size_t index) { return PrepareFolder(form, plans[index]); },
      [&](size_t index, FolderWork& prepared) {
        status = finishFolder(plans[index], prepared);
        if (!status) return false;
        ReleaseFolder(plans[index]);
        if (OnFolderDone) OnFolderDone(index + 1, plans.size());
        return true;
      },
      DiscardFolder);
  if (!status) return status;
  if (derivatives->on) {
    if (auto finished = generator::FinishDerivatives(*this, *derivatives); !finished) return finished;
  }
  // The working copy's share of the tree, so that writing the finding aid
  // can free it once written.
  work.Ead.Release();
  std::vector<FolderPlan>().swap(plans);
  folders->clear();
  return generator::WriteFindingAid(*this);
}

}  // namespace brevantis
