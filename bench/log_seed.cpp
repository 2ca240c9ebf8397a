// Stores synthetic session logs shaped like those of a large batch run (one
// run over 20,000 folders writes about 500,000 entries, some 55 MB) into a
// config.db, for the benchmark of the log pages.
//
//   brevantis_log_seed DB ENTRIES LOGS
// prints the session identifier of each log, newest first.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "appdb/db_storage.hpp"
#include "logger/session_log.hpp"

int main(int argc, char** argv) {
  using namespace brevantis;
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s DB ENTRIES LOGS\n", argv[0]);
    return 2;
  }
  const long entries = std::atol(argv[2]);
  const int logs = std::atoi(argv[3]);
  auto storage = OpenDBStorage(argv[1]);
  if (!storage) {
    std::fprintf(stderr, "%s\n", storage.error().c_str());
    return 1;
  }
  for (int k = logs - 1; k >= 0; --k) {
    auto log = logger::Init();
    log->Date = "2026.12.1" + std::to_string(k) + " 08:00:00";
    log->SetDBStorage(*storage);
    if (Status prepared = log->PrepareDB(); !prepared) return 1;
    log->Config = "batch: true\nimagefolder: /archiv/Bilder\n";
    log->AddContent(kLevelInfo, "App started");
    for (long i = 1; i < entries; ++i) {
      const std::string folder = "/archiv/Bilder/Akte " + std::to_string(i / 25);
      switch (i % 25) {
        case 0:
          log->AddContent(kLevelInfo, "Key: Akte " + std::to_string(i / 25), Json::array({".jpg", ".png", ".tif"}));
          break;
        case 24:
          log->AddContent(kLevelError, "METS-Datei konnte nicht geschrieben werden",
                          Json{{"Op", "open"}, {"Path", folder + "/mets.xml"}});
          break;
        default:
          log->AddContent(kLevelInfo, "Bilddatei gefunden: " + folder + "/" + std::to_string(i % 25) + ".jpg");
      }
    }
    if (Status written = log->WriteDB(); !written) {
      std::fprintf(stderr, "%s\n", written.error().c_str());
      return 1;
    }
    std::printf("%s\n", log->SessionID.c_str());
  }
  return 0;
}
