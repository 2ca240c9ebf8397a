// Finding-aid commands: merge, signature types, titles, validation.
#include <filesystem>
#include <iostream>
#include <optional>
#include <tuple>

#include "app/commands.hpp"
#include "base/atomic_file.hpp"
#include "base/read_file.hpp"
#include "types/ead/document.hpp"
#include "types/ead/backups.hpp"
#include "types/ead/ead.hpp"
#include "types/ead/validate.hpp"

namespace brevantis {

namespace {

// The finding aid's bytes; empty after telling the user why not. what
// names where the file came from ("--source").
std::optional<std::string> ReadFindingAid(const std::string& path, const std::string& what, CliEnv& env) {
  // Built once so that each message names the file alike. An empty what leaves out the brackets.
  const std::string named = "Das Findbuch „" + path + "“" + (what.empty() ? "" : " (" + what + ")");
  // FileProblem yields the end of a German sentence, or an empty string if it finds nothing.
  // Reading can still fail after that, so the read below has its own check.
  if (const std::string problem = FileProblem(path); !problem.empty()) {
    env.Fail(named + " " + problem + ".");
    return std::nullopt;
  }
  auto text = ReadWholeFile(path);
  if (!text) {
    env.Fail(named + " kann nicht gelesen werden.");
    return std::nullopt;
  }
  // An empty file reads without error, so it is caught here and gets its own message instead of a
  // parser's.
  if (text->empty()) {
    env.Fail(named + " ist leer.");
    return std::nullopt;
  }
  return std::move(*text);
}

// Loads the finding aid into a fresh accessor; false after telling the
// user why not.
bool Load(Ead& ead, const std::string& path, CliEnv& env) {
  // On false the message is already out, so callers just return. On true the accessor has its
  // finding aid loaded and can be queried.
  if (const std::string problem = FileProblem(path); !problem.empty()) {
    env.Fail("Findbuch kann nicht gelesen werden: „" + path + "“ " + problem + ".");
    return false;
  }
  ead.Init();
  // GetFindbuch takes no argument; the file to read is handed over through this member, so it must
  // be set before the call.
  ead.PathToEAD = path;
  if (auto read = ead.GetFindbuch(); !read) {
    // Read again only to say what is wrong: the reader's words are English.
    const auto text = ReadWholeFile(path);
    // Three outcomes: a second read that fails gives no reason, an empty text gives "ist leer",
    // and otherwise XmlProblem looks for a flaw. If it finds none, the message ends after the file
    // name.
    const std::string problem = !text ? "" : text->empty() ? "ist leer" : XmlProblem(*text);
    env.Fail("Findbuch kann nicht gelesen werden: „" + path + "“" + (problem.empty() ? "" : " " + problem) + ".");
    return false;
  }
  return true;
}

// Both texts are read in full and merged in memory. The output is touched only after the merge has
// succeeded, so a failed merge leaves the target file as it was.
void AddMerge(CLI::App& cli, CliEnv& env) {
  struct Args {
    std::string source, target, type, out;
  };
  // Shared with the callback, because CLI11 fills the fields during the parse, when this function
  // has already returned.
  auto args = std::make_shared<Args>();
  auto* cmd = cli.add_subcommand("merge", "Signaturen (unitid) eines Findbuchs in ein anderes übernehmen");
  cmd->add_option("--source", args->source, "Ausgangsfindbuch")->required();
  cmd->add_option("--target", args->target, "Zielfindbuch")->required();
  cmd->add_option("--type", args->type, "Signaturtyp (leer: Signaturen ohne Typ)");
  cmd->add_option("--out", args->out,
                  "Ausgabedatei (Standard: das Zielfindbuch); \"-\": das Ergebnis auf die Standardausgabe");
  cmd->callback([&env, args] {
    // The source is read first, and if it fails the target is not looked at, so the user gets one
    // message at a time.
    auto source = ReadFindingAid(args->source, "--source", env);
    if (!source) return;
    auto target = ReadFindingAid(args->target, "--target", env);
    if (!target) return;
    env.Start(false);
    const bool toStdout = args->out == "-";
    // Without --out the target finding aid itself is replaced.
    const std::string out = args->out.empty() ? args->target : args->out;
    Ead ead;
    ead.Init();
    auto merged = ead.MergeEADText(*source, *target, args->type);
    if (!merged) {
      // The merge error does not say in German which input was at fault, so both texts are
      // examined, source first, and the first one with an XML flaw is named. Only if neither has
      // one is the merge's own error shown. The tuples hold pointers so that the texts are not
      // copied.
      for (const auto& [text, path, what] : {std::tuple{&*source, args->source, "--source"},
                                             std::tuple{&*target, args->target, "--target"}}) {
        if (const std::string problem = XmlProblem(*text); !problem.empty()) {
          env.Fail("Zusammenführen fehlgeschlagen: Das Findbuch „" + path + "“ (" + what + ") " + problem + ".");
          return;
        }
      }
      env.Fail("Zusammenführen fehlgeschlagen: " + merged.error());
      return;
    }
    if (toStdout) {
      // Only the document goes to standard output; the report goes to
      // standard error so that a pipe receives nothing else.
      std::cout.write(merged->text.data(), static_cast<std::streamsize>(merged->text.size()));
      // The flush has to come before the stream is tested below: a full disk or a closed pipe may
      // show only when the buffer is written out.
      std::cout.flush();
      if (!env.quiet) std::cerr << MergeReport(merged->carried) << "\n";
      // The stream's state decides success, so a document that was cut short does not end with
      // kExitOk.
      env.exitCode = std::cout ? kExitOk : kExitFailed;
      if (!std::cout) PrintError("Das Ergebnis konnte nicht auf die Standardausgabe geschrieben werden.");
      return;
    }
    if (const Status written = ReplaceKeepingBackups(out, merged->text); !written) {
      const std::string folder = std::filesystem::path(out).parent_path().string();
      std::string problem = "kann nicht geschrieben werden";
      std::error_code ec;
      // A missing folder is the likeliest slip and gets a plain German reason: for "x/y.xml"
      // without a folder x the message names "x". A bare file name has no parent path, so it falls
      // to the branch with the error text.
      if (!folder.empty() && !std::filesystem::is_directory(folder, ec)) problem += " (der Ordner „" + folder + "“ existiert nicht)";
      else problem += " (" + written.error() + ")";
      env.Fail("Die Ausgabedatei „" + out + "“ " + problem + "; das Zielfindbuch bleibt unverändert.");
      return;
    }
    env.Info() << MergeReport(merged->carried) << "\n"
               << "Findbuch geschrieben nach: " << out << "\n";
    env.exitCode = kExitOk;
  });
}

void AddEad(CLI::App& cli, CliEnv& env) {
  auto* ead = cli.add_subcommand("ead", "Findbuch abfragen");
  // "ead" does nothing by itself. Without one of its subcommands CLI11 raises a RequiredError.
  ead->require_subcommand(1);

  auto typesFile = std::make_shared<std::string>();
  auto* types = ead->add_subcommand("types", "Signaturtypen der Verzeichnungseinheiten (level=\"file\")");
  types->add_option("file", *typesFile, "Findbuch")->required();
  types->callback([&env, typesFile] {
    env.Start(false);
    Ead ead;
    if (!Load(ead, *typesFile, env)) return;
    auto found = ead.GetSignatureTypes();
    if (!found) {
      PrintError("„" + *typesFile + "“: " + found.error());
      // An error alongside types already collected is only a warning: the message goes out, the
      // types are still listed and the command ends with kExitOk. It fails only when no type was
      // found.
      if (ead.SigTypes.empty()) {
        env.exitCode = kExitFailed;
        return;
      }
    }
    for (const auto& type : ead.SigTypes) std::cout << type << "\n";
    env.exitCode = kExitOk;
  });

  struct TitleArgs {
    std::string file, signature, type;
  };
  auto titleArgs = std::make_shared<TitleArgs>();
  auto* title = ead->add_subcommand("title", "Titel der Verzeichnungseinheit mit einer Signatur");
  title->add_option("file", titleArgs->file, "Findbuch")->required();
  title->add_option("signature", titleArgs->signature, "Signatur")->required();
  title->add_option("type", titleArgs->type, "Signaturtyp");
  title->callback([&env, titleArgs] {
    env.Start(false);
    Ead ead;
    if (!Load(ead, titleArgs->file, env)) return;
    // The lookup takes a list: the signature first, then the type if there is one. An empty type
    // is left out, not passed as an empty string.
    std::vector<std::string> values{titleArgs->signature};
    if (!titleArgs->type.empty()) values.push_back(titleArgs->type);
    auto found = ead.GetTitleFromVE(values);
    if (!found) {
      // The lookup's own error is not shown. The sentence mentions the title because a unit
      // without one also counts as not found here.
      env.Fail("Kein Titel gefunden: Das Findbuch „" + titleArgs->file + "“ hat keine Verzeichnungseinheit mit der Signatur „" +
               titleArgs->signature + "“" + (titleArgs->type.empty() ? "" : " vom Typ „" + titleArgs->type + "“") +
               " und Titel.");
      return;
    }
    std::cout << *found << "\n";
    env.exitCode = kExitOk;
  });
}

// Unlike its neighbours this command does not call env.Start and does not touch env.Fail. Output
// and exit code come ready-made from the report and are passed on unchanged, which is what keeps
// them like xmllint's.
void AddValidate(CLI::App& cli, CliEnv& env) {
  auto files = std::make_shared<std::vector<std::string>>();
  auto* cmd = cli.add_subcommand(
      "validate",
      "Findbücher gegen das EAD(DDB)-Schema prüfen, METS-Dateien (am Wurzelelement mets:mets erkannt) gegen "
      "METS 1.12.1 und MODS 3.8 (Ausgabe und Rückgabewert wie xmllint --schema)");
  cmd->add_option("files", *files, "Findbücher oder METS-Dateien")->required();
  cmd->callback([&env, files] {
    const ValidationReport report = ValidateEadFiles(*files);
    // Goes to standard error even with --quiet, since the findings are the result.
    std::cerr << report.output << std::flush;
    env.exitCode = report.exitCode;
  });
}

}  // namespace

// Each call attaches its commands to the same root. The callbacks keep a reference to env, which
// must therefore outlive the parse.
void AddEadCommands(CLI::App& cli, CliEnv& env) {
  AddMerge(cli, env);
  AddEad(cli, env);
  AddValidate(cli, env);
}

}  // namespace brevantis
