// Finding-aid commands: merge, signature types, titles, validation.
#include <iostream>

#include "app/commands.hpp"
#include "types/ead/ead.hpp"
#include "base/read_file.hpp"
#include "types/ead/validate.hpp"

namespace brevantis {

namespace {

Result<std::string> ReadText(const std::string& path) {
  auto text = ReadWholeFile(path);
  if (!text) return Error::IOError("Datei kann nicht gelesen werden: " + text.error());
  if (text->empty()) return Error::InvalidArgument("Die Findbuch-Datei ist leer: " + path);
  return text;
}

// Loads the finding aid into a fresh accessor; false after telling the
// user why not.
bool Load(Ead& ead, const std::string& path, CliEnv& env) {
  ead.Init();
  ead.PathToEAD = path;
  if (auto read = ead.GetFindbuch(); !read) {
    std::cerr << "Findbuch kann nicht gelesen werden: " << read.error() << "\n";
    env.exitCode = kExitFailed;
    return false;
  }
  return true;
}

void AddMerge(CLI::App& cli, CliEnv& env) {
  struct Args {
    std::string source, target, type, out;
  };
  auto args = std::make_shared<Args>();
  auto* cmd = cli.add_subcommand("merge", "Signaturen (unitid) eines Findbuchs in ein anderes übernehmen");
  cmd->add_option("--source", args->source, "Ausgangsfindbuch")->required();
  cmd->add_option("--target", args->target, "Zielfindbuch")->required();
  cmd->add_option("--type", args->type, "Signaturtyp (leer: Signaturen ohne Typ)");
  cmd->add_option("--out", args->out, "Ausgabedatei (Standard: das Zielfindbuch)");
  cmd->callback([&env, args] {
    auto source = ReadText(args->source);
    auto target = source ? ReadText(args->target) : Result<std::string>(source.error_value());
    if (!target) {
      std::cerr << target.error() << "\n";
      env.exitCode = kExitFailed;
      return;
    }
    env.Start(false);
    const std::string out = args->out.empty() ? args->target : args->out;
    Ead ead;
    ead.Init();
    auto merged = ead.MergeEAD(*source, *target, args->type, out);
    if (!merged) {
      std::cerr << "Zusammenführen fehlgeschlagen: " << merged.error() << "\n";
      env.exitCode = kExitFailed;
      return;
    }
    std::cout << MergeReport(*merged) << "\n"
              << "Findbuch geschrieben nach: " << out << "\n";
    env.exitCode = kExitOk;
  });
}

void AddEad(CLI::App& cli, CliEnv& env) {
  auto* ead = cli.add_subcommand("ead", "Findbuch abfragen");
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
      std::cerr << found.error() << "\n";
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
    std::vector<std::string> values{titleArgs->signature};
    if (!titleArgs->type.empty()) values.push_back(titleArgs->type);
    auto found = ead.GetTitleFromVE(values);
    if (!found) {
      std::cerr << "Kein Titel gefunden: " << found.error() << "\n";
      env.exitCode = kExitFailed;
      return;
    }
    std::cout << *found << "\n";
    env.exitCode = kExitOk;
  });
}

void AddValidate(CLI::App& cli, CliEnv& env) {
  auto files = std::make_shared<std::vector<std::string>>();
  auto* cmd = cli.add_subcommand(
      "validate", "Findbücher gegen das EAD(DDB)-Schema prüfen (Ausgabe und Rückgabewert wie xmllint --schema)");
  cmd->add_option("files", *files, "Findbücher")->required();
  cmd->callback([&env, files] {
    const ValidationReport report = ValidateEadFiles(*files);
    std::cerr << report.output << std::flush;
    env.exitCode = report.exitCode;
  });
}

}  // namespace

void AddEadCommands(CLI::App& cli, CliEnv& env) {
  AddMerge(cli, env);
  AddEad(cli, env);
  AddValidate(cli, env);
}

}  // namespace brevantis
