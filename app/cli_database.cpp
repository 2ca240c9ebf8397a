// brevantis check | salvage OUT | compact: the database file's
// consistency, a rescue of what is still readable in a damaged one, and a
// rewrite without free pages.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <filesystem>
#include <iostream>
#include <map>

#include <nlohmann/json.hpp>

#include "app/commands.hpp"
#include "appdb/db_storage.hpp"
#include "base/staged_temp.hpp"
#include "config/store.hpp"
#include "logger/session_log.hpp"

namespace brevantis {
namespace {

// An empty path means the failure has already been reported through env.Fail, so callers test
// empty() and return without a message of their own.
std::filesystem::path DatabaseFile(CliEnv& env) {
  auto folder = env.HomeFolder();
  if (!folder) {
    env.Fail("Der Ordner des Programms ist nicht zu ermitteln: " + folder.error());
    return {};
  }
  return std::filesystem::path(*folder) / "config.db";
}

// Opens the file as it stands, collects the damage list, closes the storage and only then reports.
// The pages go to standard output one by one, the verdict goes through env.Fail. A sound file
// leaves the exit code as it was.
void Check(CliEnv& env) {
  const auto file = DatabaseFile(env);
  if (file.empty()) return;
  auto storage = OpenDBStorageAsIs(file, false);
  if (!storage) {
    env.Fail(file.filename().string() + " kann nicht geprüft werden: " + storage.error());
    return;
  }
  // The list is held by value, so it can still be printed after the storage is closed. The 100
  // passed here and the 100 compared in the message below belong together and must change
  // together.
  const auto problems = (*storage)->Db->Check(100);
  (void)CloseDBStorage(**storage);
  if (problems.empty()) {
    env.Info() << file.string() << " ist in Ordnung.\n";
    return;
  }
  for (const auto& problem : problems) std::cout << "Seite " << problem.page << ": " << problem.reason << "\n";
  // A list of 100 may have been cut off at the limit, so it reads "100 oder mehr Fehler"; 7
  // problems read plainly "7 Fehler".
  env.Fail(file.filename().string() + " ist beschädigt: " + std::to_string(problems.size()) +
           (problems.size() >= 100 ? " oder mehr" : "") + " Fehler gefunden." + kDbDamagedHint);
}

// What a rescue took over and what it could not.
struct Rescue {
  bool keepUnreadable = false;           // compaction copies every value as it is
  // Entries of nested buckets are counted under the top-level bucket that holds them.
  std::map<std::string, size_t> copied;  // top-level bucket: entries
  // Finished German lines, printed by Salvage as they are. Stays empty when keepUnreadable is set.
  std::vector<std::string> lost;
};

// Values of the configuration and log buckets are JSON documents: one that
// no longer parses lay on a damaged page and is not taken over.
bool Readable(const std::vector<std::string>& path, std::string_view value) {
  // Only values lying directly in one of the two JSON buckets are tested, which is a path of
  // length 1. Values in nested buckets and in other top-level buckets pass unexamined. accept()
  // parses without building a document and answers false instead of throwing.
  if (path.size() != 1 || (path[0] != config::kConfigsBucket && path[0] != kLogsBucket)) return true;
  return nlohmann::json::accept(value);
}

// Calls itself for nested buckets. path names the bucket being copied, outermost first, and must
// hold at least the top-level name, because path[0] is read for counts and loss lines. A failing
// Status ends the iteration and is handed up to CopyDatabase.
Status CopyBucket(kv::Bucket& from, kv::Bucket& to, std::vector<std::string>& path, Rescue& rescue) {
  return from.ForEach([&](std::string_view key, std::string_view value, bool isBucket) -> Status {
    if (isBucket) {
      kv::Bucket* nested = from.GetBucket(key);
      if (!nested) return Status::Ok();
      auto created = to.CreateBucketIfNotExists(key);
      if (!created) return created.error_value();
      path.emplace_back(key);
      // The result is kept until path is popped, so path is back at this bucket's level on failure
      // as well as on success.
      Status copied = CopyBucket(*nested, **created, path, rescue);
      path.pop_back();
      return copied;
    }
    // An unreadable document is noted and answered with Ok, so that one bad value does not end the
    // rescue of those after it.
    if (!rescue.keepUnreadable && !Readable(path, value)) {
      rescue.lost.push_back(path[0] + " „" + std::string(key) + "“: Inhalt nicht lesbar");
      return Status::Ok();
    }
    // Counted before the write. Should the write fail, the whole copy fails and the counts are not
    // printed.
    ++rescue.copied[path[0]];
    // value is a view into the source's memory, so the target is given a string of its own.
    return to.PutOwned(key, std::string(value));
  });
}

// Copies every bucket of from into to, in one transaction of each.
Status CopyDatabase(kv::DB& from, kv::DB& to, Rescue& rescue) {
  // The read transaction encloses the write transaction, so the source's keys and values are read
  // from one state for as long as the target is being filled. An error from a bucket passes out
  // through both.
  return from.View([&](kv::Tx& read) -> Status {
    return to.Update([&](kv::Tx& write) -> Status {
      return read.ForEach([&](std::string_view name, kv::Bucket& bucket) -> Status {
        auto created = write.CreateBucketIfNotExists(name);
        if (!created) return created.error_value();
        std::vector<std::string> path{std::string(name)};
        // Entered with 0 up front, so that an empty bucket also shows up in the report.
        rescue.copied.emplace(std::string(name), 0);
        return CopyBucket(bucket, **created, path, rescue);
      });
    });
  });
}

// Damage does not stop the rescue: the page check only supplies the loss report, and the copy is
// tried whatever it found. Both storages are closed before the result is judged.
void Salvage(CliEnv& env, const std::string& out) {
  const auto file = DatabaseFile(env);
  if (file.empty()) return;
  std::error_code ec;
  // An existing file has to be refused here because a failed copy ends by unlinking this path,
  // which would otherwise delete a file the user already had.
  if (std::filesystem::exists(out, ec)) {
    env.Fail("„" + out + "“ gibt es schon; die Rettung schreibt nur in eine neue Datei.");
    return;
  }
  auto source = OpenDBStorageAsIs(file, true);
  if (!source) {
    env.Fail(file.filename().string() + " kann nicht gelesen werden: " + source.error());
    return;
  }
  // Taken while the source is still open, for the loss list at the end.
  const auto problems = (*source)->Db->Check(100);
  auto target = OpenDBStorage(out);
  if (!target) {
    (void)CloseDBStorage(**source);
    env.Fail("„" + out + "“ kann nicht angelegt werden: " + target.error());
    return;
  }
  Rescue rescue;
  const Status copied = CopyDatabase(*(*source)->Db, *(*target)->Db, rescue);
  (void)CloseDBStorage(**source);
  (void)CloseDBStorage(**target);
  if (!copied) {
    ::unlink(out.c_str());
    env.Fail("Die Rettung nach „" + out + "“ ist fehlgeschlagen: " + copied.error());
    return;
  }
  std::cout << "Gerettet nach " << out << ":\n";
  for (const auto& [bucket, count] : rescue.copied) {
    const std::string what = bucket == config::kConfigsBucket ? "Konfigurationen"
                             : bucket == kLogsBucket           ? "Protokolle"
                                                               : "Einträge in „" + bucket + "“";
    std::cout << "  " << what << ": " << count << "\n";
  }
  // Loss has two independent signs, damaged pages and documents that do not parse; the file is
  // called undamaged only when both lists are empty.
  if (problems.empty() && rescue.lost.empty()) {
    std::cout << "Nichts verloren: " << file.filename().string() << " ist unbeschädigt.\n";
    return;
  }
  std::cout << "Verloren:\n";
  for (const auto& problem : problems)
    std::cout << "  Seite " << problem.page << " (" << problem.reason << "): ihre Einträge fehlen in der Kopie\n";
  for (const auto& lost : rescue.lost) std::cout << "  " << lost << "\n";
  std::cout << "Die Kopie ersetzt " << file.filename().string()
            << " erst, wenn Sie sie an dessen Stelle setzen (das Original bleibt unverändert).\n";
}

// Serves the size report alone, so an error simply counts as 0 bytes.
std::uintmax_t SizeOf(const std::filesystem::path& file) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(file, ec);
  return ec ? 0 : size;
}

// Rewrites config.db without its free pages: a copy is written beside it
// and renamed over it once complete, while this process holds the file, so
// that no other instance writes in between and a kill leaves the old file.
void Compact(CliEnv& env) {
  const auto file = DatabaseFile(env);
  if (file.empty()) return;
  std::error_code ec;
  // OpenDBStorage also creates the copy below, so a missing database is turned away here before
  // the same call is made on its path.
  if (!std::filesystem::exists(file, ec)) {
    env.Fail("Die Datenbank „" + file.string() + "“ gibt es nicht.");
    return;
  }
  bool damaged = false;
  auto source = OpenDBStorage(file, kDbLockWait, &damaged);
  if (!source) {
    env.Fail(file.filename().string() + " kann nicht verdichtet werden: " + source.error());
    return;
  }
  const std::string folder = file.parent_path().string();
  RemoveAbandonedTemps(folder, file.filename().string());
  // The temporary file lies in the database's own folder because rename() cannot move a file
  // across file systems. Its name carries the process id, and leftovers are cleared before it is
  // created.
  const std::filesystem::path temp =
      file.parent_path() / StagedTempName(file.filename().string(), ::getpid(), 0);
  // Must be read before the rename; afterwards the same path names the new file.
  const std::uintmax_t before = SizeOf(file);
  auto target = OpenDBStorage(temp);
  if (!target) {
    (void)CloseDBStorage(**source);
    env.Fail(file.filename().string() + " kann nicht verdichtet werden: " + target.error());
    return;
  }
  Rescue rescue;
  // Compaction may not drop anything, so documents that do not parse are copied too.
  rescue.keepUnreadable = true;
  Status done = CopyDatabase(*(*source)->Db, *(*target)->Db, rescue);
  // The copy counts as complete only once it has closed without error. A close error is taken over
  // only if copying succeeded, so the first error is the one reported.
  if (Status closed = CloseDBStorage(**target); done && !closed) done = closed;
  if (done && ::rename(temp.c_str(), file.c_str()) != 0)
    done = Error::IOError(std::string("rename: ") + std::strerror(errno));
  if (!done) ::unlink(temp.c_str());
  // Syncing the folder makes the rename itself last through a power failure. It is best effort:
  // the new file is already in place, so a failure here is not reported.
  if (done)
    if (const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
      ::fsync(dir);
      ::close(dir);
    }
  (void)CloseDBStorage(**source);
  if (!done) {
    env.Fail(file.filename().string() + " konnte nicht verdichtet werden (sie bleibt unverändert): " + done.error());
    return;
  }
  env.Info() << file.string() << " verdichtet: " << before << " Bytes vorher, " << SizeOf(file) << " Bytes jetzt.\n";
}

}  // namespace

void AddDatabaseCommands(CLI::App& cli, CliEnv& env) {
  auto* check = cli.add_subcommand("check", "config.db auf Beschädigungen prüfen (Ende 0: in Ordnung, 1: beschädigt)");
  check->footer(
      "Prüft jede Seite der Datenbank: jede ist genau einmal erreichbar oder frei, die Freiliste ist stimmig.\n"
      "Ändert nichts.");
  check->callback([&env] { Check(env); });

  auto* salvage = cli.add_subcommand(
      "salvage", "alle lesbaren Konfigurationen und Protokolle aus config.db in eine neue Datenbank kopieren");
  // The option writes into this string during the parse, after this function has returned; the
  // callback's shared pointer keeps it alive until then.
  auto out = std::make_shared<std::string>();
  salvage->add_option("ZIEL", *out, "die neue Datenbankdatei (darf noch nicht bestehen)")->required();
  salvage->footer(
      "Liest config.db auch dann, wenn Seiten beschädigt sind, kopiert alles Lesbare nach ZIEL und nennt, was\n"
      "verloren ist. config.db selbst bleibt unverändert; ersetzen Sie sie danach durch ZIEL.");
  salvage->callback([&env, out] { Salvage(env, *out); });

  auto* compact = cli.add_subcommand("compact", "config.db ohne freie Seiten neu schreiben (verkleinert die Datei)");
  compact->footer(
      "Schreibt eine Kopie neben config.db und ersetzt die Datei erst, wenn die Kopie vollständig ist. Läuft\n"
      "Brevantis gerade (Fenster, Browser-Modus, ein Lauf), wird nichts geändert.");
  compact->callback([&env] { Compact(env); });
}

}  // namespace brevantis
