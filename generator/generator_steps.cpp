/*
 * Supplies the steps a METS job calls in turn: read the finding aid, fill the document head, judge
 * each image file, add its page, write the METS file, link the unit and replace the finding aid.
 * The caller's generator carries settings, format, counts and the finding aid that goes to disk,
 * while a working copy of it holds the METS document being built. Prepare has to come first,
 * because the copy takes over the finding aid as it was read. WriteFindingAid comes last, since it
 * gives up the parsed finding aid after staging the new text. Failures travel back as Status or
 * Result after being logged, so a job can simply return them.
 */
#include "generator/generator_steps.hpp"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <thread>

#include "base/path.hpp"
#include "imagetree/local_name.hpp"
#include "base/staged_temp.hpp"
#include "core/console.hpp"
#include "imagetree/folders.hpp"
#include "imagetree/tree_link.hpp"

namespace brevantis::generator {

Json AllowedTypesData(MetsFormat format) {
  Json list = Json::array();
  for (const auto& type : AllowedImageTypes(format)) list.push_back(type);
  return list;
}

// Runs before WorkingGenerator, which copies gen.Ead in whatever state it is then. The detailed
// read error goes to the log, while the caller gets the short NotFound. An empty image folder is
// refused here, before later steps use it as the root of paths.
Status Prepare(MetsGenerator& gen) {
  console::Line("Pfad zum EAD");
  console::Line(gen.Config.EADPath);
  gen.Ead.PathToEAD = gen.Config.EADPath;
  if (auto read = gen.Ead.GetFindbuch(); !read) {
    gen.Log(kLevelError, "EAD-Findbuch konnte nicht gelesen werden", ErrorData(read.error_value()));
    return Error::NotFound("Findbuch nicht hinterlegt");
  }
  if (gen.Config.ImageFolder.empty()) {
    gen.Log(kLevelError, "Imageverzeichnis ist leer");
    return Error::InvalidArgument("imagefolder in Config is empty");
  }
  gen.Log(kLevelInfo, "Folgende Dateiendungen sind zugelassen", AllowedTypesData(gen.Format));
  return Status::Ok();
}

// Copies just the finding aid, the configuration and the logger. Format, Counts, the preview and
// dry-run switches and the rest keep their defaults in the copy, so steps that depend on them must
// be given the caller's generator, as StartDocument and ExamineFile are.
MetsGenerator WorkingGenerator(const MetsGenerator& gen) {
  MetsGenerator work;
  work.Ead = gen.Ead;
  work.Config = gen.Config;
  work.Logger = gen.Logger;
  return work;
}

void StartDocument(Mets& mets, const MetsGenerator& gen) { StartDocument(mets, gen.Config, gen.Format, gen.CreateDate); }

// Init comes first because the setters after it fill the document it prepares for the given form.
// The creation date is passed on for the forms other than Legacy.
void StartDocument(Mets& mets, const FileValues& config, MetsFormat format, const std::string& createDate) {
  mets.Init(format);
  if (format != MetsFormat::Legacy) mets.SetCreateDate(createDate);
  mets.AddArchivist(config.Archivist);
  mets.AddCreator(config.Creator);
  mets.AddOwner(config.Owner);
  mets.AddOwnerLogo(config.OwnerLogo);
  mets.AddOwnerContact(config.OwnerContact);
  mets.AddOwnerSiteURL(config.OwnerSite);
  mets.AddAccessCondition(config.License);
}

namespace {
// Line breaks and runs of blanks of a finding-aid text as one blank.
std::string Collapsed(std::string_view text) {
  // A blank is added only after a non-blank, so leading blanks vanish and a run leaves one; a
  // single trailing blank can remain and is cut at the end. "  Akte \n 12 " becomes "Akte 12", and
  // a text of blanks alone becomes empty.
  std::string out;
  for (const char c : text) {
    const bool space = c == ' ' || c == '\t' || c == '\n' || c == '\r';
    if (space) {
      if (!out.empty() && out.back() != ' ') out += ' ';
    } else {
      out += c;
    }
  }
  if (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}
}  // namespace

// Reads the form from the document itself, so StartDocument has to have run. The Legacy form gets
// none of these values. Without a unit record there is no date of creation, but identifier and
// location are still set.
void DescribeUnit(Mets& mets, const FileValues& config, const std::string& signature,
                  const std::optional<UnitRecord>& unit, const std::string& eadId) {
  if (mets.Format == MetsFormat::Legacy) return;
  // Tested after collapsing, so an id made of blanks alone counts as missing and the signature
  // takes its place.
  const std::string id = unit ? Collapsed(unit->id) : std::string();
  mets.SetRecordIdentifier(id.empty() ? signature : id, Collapsed(eadId));
  mets.SetPhysicalLocation(config.Owner);
  if (unit) mets.SetDateCreated(Collapsed(unit->date), Collapsed(unit->dateNormal));
}

// Cuts root off only at a segment border: with root "/a/img", "/a/img/s1/x.tif" gives "s1/x.tif",
// while "/a/img2/x.tif" comes back whole. The root itself is also returned unchanged. root must
// not end in a slash, since the character after it has to be one; the single job passes it through
// CleanPath. The size test goes first so that folder[root.size()] exists.
std::string Below(const std::string& folder, const std::string& root) {
  if (folder.size() > root.size() && folder.compare(0, root.size(), root) == 0 && folder[root.size()] == '/')
    return folder.substr(root.size() + 1);
  return folder;
}

void RecordFolderWithoutImages(MetsGenerator& gen, const std::string& shown) {
  gen.Log(kLevelInfo, "Ordner ohne Bilder: " + shown + " – keine METS-Datei, keine Verknüpfung");
  gen.Counts.FoldersWithoutImages.push_back(shown);
}

// A missing title is no failure: the reason goes to the console and the job goes on with an empty
// title. That lets a preview still list folders that match no unit.
std::string LookUpTitle(MetsGenerator& gen, const std::string& signature) {
  auto title = gen.Ead.GetTitleFromVE({signature});
  if (!title) {
    console::Line(title.error());
    return {};
  }
  return *title;
}

// Judges one file without logging or counting; RecordFile does that with the result. folderFd and
// name let the entry be looked up relative to an open folder, while path still serves for messages
// and for resolving links. On success, image tells whether the file becomes a page, and size is
// filled in only then.
Result<FileInfo> InspectFile(const std::string& path, const std::string& root, MetsFormat format, int folderFd,
                             const std::string* name) {
  FileInfo info;
  info.extension = FileExtension(path);
  info.image = IsImageExtension(info.extension, format);
  // Decided by the extension alone, so files of other types cost no disk access and cannot fail
  // the job by being unreadable.
  if (!info.image) return info;
  platform::EntryStatus entry;
  // The entry itself is examined, without following a link, so that links reach the check against
  // the tree below instead of passing as regular files.
  if (const auto ec = platform::StatEntry(folderFd, name ? *name : path, false, entry))
    return Error::IOError(path + ": " + ec.message());
  if (entry.kind == platform::EntryStatus::Kind::kRegular) {
    info.size = static_cast<int64_t>(entry.size);
    return info;
  }
  if (entry.kind == platform::EntryStatus::Kind::kLink) {
    const TreeLink link = ResolveTreeLink(root, path);
    if (!link.taken) {
      // A refused link is turned into a skipped file instead of an error. The reason in leftOut is
      // what tells it apart from a file with the wrong extension.
      info.image = false;
      info.leftOut = link.reason;
      return info;
    }
    // Measures the resolved target, not the link, and looks it up from the working folder because
    // link.target no longer belongs to folderFd.
    if (const auto ec = RegularFileSize(platform::kWorkingFolderFd, link.target, info.size)) return Error::IOError(path + ": " + ec.message());
    return info;
  }
  // Entries that are neither regular files nor links end up here; an error from RegularFileSize
  // fails the file.
  if (const auto ec = RegularFileSize(folderFd, name ? *name : path, info.size)) return Error::IOError(path + ": " + ec.message());
  return info;
}

std::string SkipReason(const std::string& extension, MetsFormat format) {
  std::string allowed;
  for (const auto& type : AllowedImageTypes(format)) allowed += (allowed.empty() ? "" : ", ") + type;
  if (extension.empty()) return "keine Dateiendung (zugelassen: " + allowed + ")";
  return "Dateityp „" + extension + "“ nicht zugelassen (zugelassen: " + allowed + ")";
}

// Sorts an inspection into three outcomes: skipped, failed or accepted. Skipping returns Ok and
// raises FilesSkipped, so a caller still has to look at image before it adds a page. Only a failed
// inspection returns an error, which ends the single job.
Status RecordFile(MetsGenerator& gen, const std::string& path, const Result<FileInfo>& info) {
  // Has to precede the test of image: a refused link has image false as well and would otherwise
  // be reported as a file type that is not allowed.
  if (info && !info->leftOut.empty()) {
    gen.Log(kLevelWarning, "Datei nicht übernommen: " + path + " – " + info->leftOut);
    ++gen.Counts.FilesSkipped;
    return Status::Ok();
  }
  if (info && !info->image) {
    gen.Log(kLevelInfo, "Datei nicht übernommen: " + path + " – " + SkipReason(info->extension, gen.Format));
    ++gen.Counts.FilesSkipped;
    return Status::Ok();
  }
  gen.Log(kLevelInfo, "Bilddatei gefunden: " + path);
  if (!info) {
    gen.Log(kLevelError, "Größe der Bilddatei konnte nicht ermittelt werden", ErrorData(info.error_value()));
    return Error::IOError("Bilddatei konnte nicht gelesen werden: " + info.error());
  }
  gen.Log(kLevelInfo, "FileType: " + info->extension);
  return Status::Ok();
}

Result<FileInfo> ExamineFile(MetsGenerator& gen, const std::string& path) {
  auto info = InspectFile(path, gen.Config.ImageFolder, gen.Format);
  if (auto recorded = RecordFile(gen, path, info); !recorded) return recorded.error_value();
  return info;
}

Status NoUnitsFor(const MetsGenerator& gen, const std::vector<std::string>& folders) {
  std::string list;
  for (const auto& folder : folders) list += (list.empty() ? "" : ", ") + folder;
  const std::string message = "Keine Verzeichnungseinheit für: " + list;
  gen.Log(kLevelError, message);
  return Error::NotFound(message);
}

// Names the signature only where it differs from the folder name: folder "A_1" with signature "A
// 1" gives "A_1 (Signatur „A 1“)", while equal names give just the folder.
std::string UnmatchedFolder(const std::string& shown, const std::string& name, const std::string& signature) {
  return signature == name ? shown : shown + " (Signatur „" + signature + "“)";
}

// size and address describe the image file itself. With derivatives they matter only for a
// download of the master; the displayed files then come from the derivatives. Without derivatives
// the image serves as DEFAULT and, if wanted, as DOWNLOAD. linkFrom is the section the page is
// tied to.
void AddPage(Mets& mets, bool download, int page, int64_t size, const std::string& address,
             const std::string& title, const std::string& linkFrom, const DerivativeFiles* derivatives) {
  if (derivatives) {
    const DerivativeFiles& d = *derivatives;
    // Must name exactly the files added for this page. With an empty max, download on and
    // downloadMaster off, the page gets DEFAULT, THUMBS and a DOWNLOAD that points to the
    // presentation file, and uses ends as def, tmb, dlt.
    std::vector<std::string_view> uses = {"def", "tmb"};
    mets.AddFile(page, std::to_string(d.presentationSize), d.presentation, "DEFAULT");
    mets.AddFile(page, std::to_string(d.thumbSize), d.thumb, "THUMBS");
    if (!d.max.empty()) {
      mets.AddFile(page, std::to_string(d.maxSize), d.max, "MAX");
      uses.push_back("max");
    }
    if (download) {
      // The download takes the best file on offer: the master if it is to be published, else the
      // largest derivative, else the presentation file. Size and address have to come from the
      // same choice.
      if (d.downloadMaster)
        mets.AddFile(page, std::to_string(size), address, "DOWNLOAD");
      else if (!d.max.empty())
        mets.AddFile(page, std::to_string(d.maxSize), d.max, "DOWNLOAD");
      else
        mets.AddFile(page, std::to_string(d.presentationSize), d.presentation, "DOWNLOAD");
      uses.push_back("dlt");
    }
    mets.AddDivSub(page, page, uses);
    mets.SetTitle(title);
    mets.AddStructLink(linkFrom, PageID(page));
    return;
  }
  const std::string sizeText = std::to_string(size);
  mets.AddFile(page, sizeText, address, "DEFAULT");
  if (download) {
    mets.AddFile(page, sizeText, address, "DOWNLOAD");
    mets.AddDivSub(page, page, {"def", "dlt"});
  } else {
    mets.AddDivSub(page, page, {"def"});
  }
  mets.SetTitle(title);
  mets.AddStructLink(linkFrom, PageID(page));
}

namespace {
Status MetsWriteFailed(const MetsGenerator& work, const std::string& error) {
  console::Always("METS-Datei konnte nicht geschrieben werden: " + error);
  work.Log(kLevelError, "METS-Datei konnte nicht geschrieben werden", ErrorData(Error::IOError(error)));
  return Error::IOError("METS-Datei konnte nicht geschrieben werden: " + error);
}
}  // namespace

Status WriteMets(const MetsGenerator& work, const std::string& folder, const std::string& logData) {
  work.Log(kLevelInfo, "Marschalling XML", Json(logData));
  if (auto written = work.Mets.MarschalXML(folder); !written) return MetsWriteFailed(work, written.error());
  return Status::Ok();
}

// Puts a METS file staged earlier in its place. A staging error is carried in staged and reported
// here like a failed commit. Cached durability is enough, because WriteFindingAid flushes the file
// system of the image folder before it replaces the finding aid.
Status CommitMets(const MetsGenerator& work, const Result<StagedFile>& staged, const std::string& logData) {
  work.Log(kLevelInfo, "Marschalling XML", Json(logData));
  if (!staged) return MetsWriteFailed(work, staged.error());
  if (auto committed = CommitFile(*staged, Durability::Cached); !committed)
    return MetsWriteFailed(work, committed.error());
  return Status::Ok();
}

// Enters the link in the finding aid held by work; the file on disk is replaced later by
// WriteFindingAid. The single job calls this after WriteMets has succeeded, so no link is entered
// for a METS file that failed.
Status LinkUnit(MetsGenerator& work, const std::string& signature, const std::string& folderName,
                const std::string& daolocEntry) {
  work.Log(kLevelInfo, "Schreiben von daoloc nach EAD");
  work.Log(kLevelInfo, daolocEntry);
  if (auto linked = work.WriteBackToEAD(signature, "", folderName); !linked) {
    work.Log(kLevelError, "Schreiben von daoloc nach EAD fehlgeschlagen", ErrorData(linked.error_value()));
    console::Always(linked.error());
    return linked;
  }
  work.Log(kLevelInfo, "Schreiben nach EAD erfolgreich");
  console::Line("Wrote back to EAD");
  return Status::Ok();
}

// Stages every text first and then commits in a fixed order: original, backup, finding aid. A
// failure before the last commit leaves the old finding aid in place. gen.Ead is released on the
// way, so nothing may need the parsed tree afterwards.
Status WriteFindingAid(MetsGenerator& gen) {
  gen.Log(kLevelInfo, "Schreiben EAD nach " + gen.Config.EADPath);
  console::Line("WriteToDisk");
  // The METS files must be on the disk before the finding aid that links
  // them replaces the old one. Their flush takes a while; meanwhile the
  // backup and the new finding aid are written under temporary names, and
  // only put in place once the flush has succeeded.
  Status synced = Status::Ok();
  // The thread writes synced through a reference, so the variable must not be read before the
  // join.
  std::thread flush([&] { synced = SyncFileSystemOf(gen.Config.ImageFolder); });
  // The finding aid is replaced in place, and only once the text this run
  // read is safely kept beside it: as .bak (the state before this run) and,
  // the first time, as .original (the state before it was ever linked).
  const std::string backup = BackupPath(gen.Config.EADPath);
  const std::string original = OriginalPath(gen.Config.EADPath);
  platform::EntryStatus existing;
  // Only the definite answer that no such file exists leads to a new original. An existing entry,
  // even a dangling link, or any other stat error leaves that name alone, so a later run does not
  // overwrite the first state with an already linked one.
  const bool keepOriginal = gen.KeepBackups && platform::StatEntry(platform::kWorkingFolderFd, original, false, existing) ==
                            std::errc::no_such_file_or_directory;
  // The NotFound value stands for "nothing staged"; discardAll skips whatever is in that state.
  Result<StagedFile> stagedOriginal = Error::NotFound(original);
  if (keepOriginal) stagedOriginal = StageFile(original, gen.Ead.EADFile(), Durability::Synced);
  Result<StagedFile> stagedBackup = Error::NotFound(backup);
  if (gen.KeepBackups) stagedBackup = StageFile(backup, gen.Ead.EADFile(), Durability::Synced);
  auto stagedFindingAid = gen.Ead.StageToDisk(gen.Config.EADPath);
  // Nothing reads the parsed finding aid any more; freeing a large tree
  // takes a while, which the flush leaves time for.
  gen.Ead.Release();
  // Every return lies below this join: destroying a thread that is still joinable would end the
  // program.
  flush.join();
  // Captures by reference and so acts on the state at the time of the call. A staged file that has
  // been through its commit must therefore be reset before a later failure can reach this.
  auto discardAll = [&] {
    if (stagedOriginal) DiscardFile(*stagedOriginal);
    if (stagedBackup) DiscardFile(*stagedBackup);
    if (stagedFindingAid) DiscardFile(*stagedFindingAid);
  };
  if (!synced) {
    discardAll();
    const std::string error = "METS-Dateien konnten nicht dauerhaft gespeichert werden; das Findbuch bleibt unverändert: " +
                              synced.error();
    gen.Log(kLevelError, error);
    return Error::IOError(error);
  }
  auto notWritten = [&](const Error& reason) -> Status {
    console::Line(reason.message);
    const std::string error = "EAD-Findbuch konnte nicht nach " + gen.Config.EADPath + " geschrieben werden";
    gen.Log(kLevelError, error);
    return Error::IOError(error);
  };
  // A finding aid that cannot be written at all needs no copies.
  if (!stagedFindingAid) {
    discardAll();
    return notWritten(stagedFindingAid.error_value());
  }
  // Also drops the staged new finding aid, which is what makes the message true that the old one
  // stays unchanged.
  auto backupFailed = [&](const std::string& path, const Status& reason) -> Status {
    discardAll();
    const std::string error = "Die Sicherung des Findbuchs konnte nicht geschrieben werden (" + path +
                              "); das Findbuch bleibt unverändert, die METS-Dateien sind geschrieben: " +
                              reason.error();
    gen.Log(kLevelError, error, ErrorData(reason.error_value()));
    console::Always(error);
    return Error::IOError(error);
  };
  if (keepOriginal) {
    if (!stagedOriginal) return backupFailed(original, stagedOriginal.error_value());
    const Status kept = CommitFileIfAbsent(*stagedOriginal, Durability::Synced);
    // The commit has dealt with the temporary file. Without this reset, a backup failing later
    // would discard it a second time through discardAll.
    stagedOriginal = Error::NotFound(original);
    // A copy that appeared meanwhile is an original too: it stays as it is.
    if (!kept && !kept.IsExists()) return backupFailed(original, kept);
    // Reported only if this run made the copy, not if another one was already there.
    if (kept) {
      gen.Counts.Original = original;
      gen.Log(kLevelInfo, "Unveränderte Fassung des Findbuchs gesichert als " + original);
    }
  }
  if (!gen.KeepBackups) {
    gen.Log(kLevelWarning, "Das Findbuch wird wie verlangt ohne Sicherung ersetzt");
  } else if (Status kept = CommitFile(stagedBackup, Durability::Synced); !kept) {
    stagedBackup = Error::NotFound(backup);
    return backupFailed(backup, kept);
  } else {
    gen.Counts.Backup = backup;
    gen.Log(kLevelInfo, "Bisheriges Findbuch gesichert als " + backup);
  }
  // By now the requested copies are in place, so a failure here leaves the old finding aid
  // together with its backup. FindingAidWritten is set only once this commit has succeeded.
  if (const Status written = CommitFile(stagedFindingAid, Durability::Synced); !written)
    return notWritten(written.error_value());
  gen.Counts.FindingAidWritten = true;
  return Status::Ok();
}

// WriteFindingAid and RemoveLeftovers both take the names of the copies from here and from
// OriginalPath, so the clean-up keeps looking for the names that are staged.
std::string BackupPath(const std::string& findingAid) { return findingAid + ".bak"; }

std::string OriginalPath(const std::string& findingAid) { return findingAid + ".original"; }

Status RefuseReadOnlyFindingAid(MetsGenerator& gen) {
  const std::string& path = gen.Config.EADPath;
  platform::EntryStatus info;
  // An empty path or a failed stat is no refusal; Prepare reports a finding aid that cannot be
  // read. Links are followed, so the file behind one is what has to exist.
  if (path.empty() || platform::StatEntry(platform::kWorkingFolderFd, path, true, info)) return Status::Ok();
  // The rename that replaces the file would ignore its mode; the user's
  // "read only" is honoured here instead. A file without any write bit is
  // read-only also for a user whom the system would let write it.
  if (platform::MayWrite(path)) return Status::Ok();
  const std::string error = "Das Findbuch ist schreibgeschützt: " + path;
  gen.Log(kLevelError, error);
  return Error::InvalidArgument(error);
}

// Must run before this run stages its own files for the finding aid, because it clears temporary
// files belonging to the same three names. The single job calls it after the dry-run exit, so a
// dry run deletes nothing here. A file in the list that cannot be removed is just not counted.
void RemoveLeftovers(MetsGenerator& gen, const std::vector<std::string>& abandonedTemps) {
  size_t removed = 0;
  for (const auto& path : abandonedTemps)
    if (std::error_code ec; std::filesystem::remove(platform::PathFromUtf8(path), ec)) ++removed;
  const std::string& findingAid = gen.Config.EADPath;
  const std::string folder = LocalDirName(findingAid);
  removed += RemoveAbandonedTemps(folder, LocalBaseName(findingAid));
  removed += RemoveAbandonedTemps(folder, LocalBaseName(BackupPath(findingAid)));
  removed += RemoveAbandonedTemps(folder, LocalBaseName(OriginalPath(findingAid)));
  if (removed > 0)
    gen.Log(kLevelInfo, "Reste abgebrochener Läufe entfernt: " + std::to_string(removed) + " temporäre Dateien");
}

// Returns at least one part, so back() on the result is valid: "" gives one empty part. Empty
// segments are kept: "/a/b" gives "", "a", "b", and a trailing slash adds an empty last part.
std::vector<std::string> SplitPath(const std::string& path) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (true) {
#ifdef _WIN32
    // The root of a tree may be written with Windows' separator.
    const auto slash = path.find_first_of("/\\", start);
#else
    const auto slash = path.find('/', start);
#endif
    if (slash == std::string::npos) break;
    parts.push_back(path.substr(start, slash - start));
    start = slash + 1;
  }
  parts.push_back(path.substr(start));
  return parts;
}

}  // namespace brevantis::generator

namespace brevantis {

// Works on the finding aid and InternetDir of the generator it is called on; through LinkUnit that
// is the working copy.
Status MetsGenerator::WriteBackToEAD(const std::string& signature, const std::string& type,
                                     const std::string& folder) {
  return Ead.WriteBackToEAD(Config.InternetDir, signature, type, folder);
}

}  // namespace brevantis
