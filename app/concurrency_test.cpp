// Bound operations called at once from many threads, as the window and the
// web bridge call them: afterwards the database must still be sound, and the
// METS files and the linked finding aid must be exactly what a serial run
// writes. Built under ThreadSanitizer too (bench/tsan_stress.sh, CI).
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/app.hpp"
#include "app/operations_mets.hpp"
#include "app/registry.hpp"
#include "testsupport/database.hpp"
#include "testsupport/environment.hpp"
#include "testsupport/kvstore.hpp"
#include "testsupport/recording_shell.hpp"
#include "testsupport/files.hpp"
#include "testsupport/temp_dir.hpp"
#include "testsupport/source_paths.hpp"

namespace brevantis {
namespace {

namespace fs = std::filesystem;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

const fs::path kBatchFixture = fs::path(::brevantis::testing::SourceDir()) / "tests/fixtures/mets/batch/findbuch.xml";

// Images in nested folders, one with a blank and an umlaut, one without
// images, and a finding aid beside them.
fs::path MakeJob(const fs::path& root) {
  const std::map<std::string, size_t> images = {{"A/p1.jpg", 11}, {"A/p2.JPEG", 22},   {"A/x/q.TIFF", 33},
                                                {"A/notes.txt", 5}, {"B ä/s 1.png", 44}, {"C/readme.txt", 3}};
  for (const auto& [name, size] : images) {
    fs::create_directories((root / "Bilder" / name).parent_path());
    WriteFile(root / "Bilder" / name, std::string(size, 'x'));
  }
  fs::copy_file(kBatchFixture, root / "findbuch.xml");
  return root;
}

nlohmann::json ConfigJson(const fs::path& job, const std::string& id) {
  const fs::path ead = job / "findbuch.xml";
  nlohmann::json settings = ToJson(InitFV());
  settings["batch"] = true;
  settings["ead"] = ReadFile(ead);
  settings["eadpath"] = ead.string();
  settings["eadname"] = "findbuch.xml";
  settings["imagefolder"] = (job / "Bilder").string();
  settings["internetdir"] = "https://digital.example.org/bilder";
  settings["owner"] = "Archiv";
  // Runs are compared byte for byte: the legacy form carries no creation time.
  settings["metsformat"] = "legacy";
  return {{"config", settings}, {"name", "Lauf " + id}, {"id", id}, {"Logger", nullptr}, {"created_at", ""}};
}

// Every mets.xml below the folder and the finding aid, by relative path.
std::map<std::string, std::string> Outputs(const fs::path& job) {
  std::map<std::string, std::string> out;
  for (const auto& entry : fs::recursive_directory_iterator(job))
    if (entry.path().filename() == "mets.xml" || entry.path().filename() == "findbuch.xml")
      out[fs::relative(entry.path(), job).string()] = ReadFile(entry.path());
  return out;
}

class ConcurrentCalls : public ::testing::Test {
 protected:
  Result<Json> CallOp(const std::string& name, nlohmann::json args) {
    const Operation* op = Operations().Find(name);
    if (!op) return Error::NotFound("unknown " + name);
    return Call(*app_, shell_, *op, args);
  }

  void SetUp() override {
    // DumpDB writes into the working folder.
    previousFolder_ = fs::current_path();
    fs::create_directories(dir_ / "dumps");
    fs::current_path(dir_ / "dumps");
    app_ = std::make_unique<App>(dir_ / "home");
    fs::create_directories(dir_ / "home");
    app_->Startup(shell_);
    ASSERT_TRUE(app_->Storage());
  }
  void TearDown() override { fs::current_path(previousFolder_); }

  TempDir dir_;
  TempDir keys_;
  testing::ScopedConfigHome keyHome_{keys_.path()};
  std::shared_ptr<testing::RecordingShell> shell_ = std::make_shared<testing::RecordingShell>();
  std::unique_ptr<App> app_;
  fs::path previousFolder_;
};

TEST_F(ConcurrentCalls, MixedOperationsKeepTheDatabaseAndTheOutputIntact) {
  // The serial reference, run twice as the threads below run it many times.
  const fs::path serial = MakeJob(dir_ / "serial");
  for (int i = 0; i < 2; ++i) ASSERT_TRUE(CallOp("CreateMets", {ConfigJson(serial, "")})) << i;
  const auto expected = Outputs(serial);
  ASSERT_EQ(expected.size(), 5u);  // A, A/x, B ä, C and the finding aid

  const fs::path parallel = MakeJob(dir_ / "parallel");
  const nlohmann::json job = ConfigJson(parallel, "");
  const std::string findingAid = (parallel / "findbuch.xml").string();
  const auto typesOfSerial = CallOp("GetSignatureTypes", {ConfigJson(serial, "")});
  ASSERT_TRUE(typesOfSerial);

  const nlohmann::json seed = ConfigJson(parallel, "seed-0000");
  ASSERT_EQ(*CallOp("NewConfig", {seed}), Json(true));

  std::atomic<int> generated{0}, refused{0}, failures{0};
  std::atomic<int> nextId{0};
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  auto worker = [&](int thread) {
    auto expect = [&](bool ok) {
      if (!ok) ++failures;
    };
    for (int i = thread; std::chrono::steady_clock::now() < deadline; ++i) {
      switch (i % 9) {
        case 0:
          expect(CallOp("GetConfigs", nlohmann::json::array()).ok());
          break;
        case 1:
          expect(*CallOp("NewConfig", {ConfigJson(parallel, "id-" + std::to_string(++nextId))}) == Json(true));
          break;
        case 2:
          expect(*CallOp("CloneConfigByID", {"seed-0000"}) == Json(true));
          break;
        case 3: {
          // Removes one configuration stored by another thread, if any.
          auto list = CallOp("GetConfigs", nlohmann::json::array());
          expect(list.ok());
          if (list && list->is_array())
            for (const auto& entry : *list)
              if (entry.is_object() && entry["id"] != "seed-0000") {
                expect(CallOp("RemoveConfigByID", {entry["id"]}).ok());
                break;
              }
          break;
        }
        case 4: {
          auto text = CallOp("ReadEAD", {findingAid});
          expect(text && text->is_string() && !text->get<std::string>().empty());
          auto types = CallOp("GetSignatureTypes", {job});
          expect(types && *types == *typesOfSerial);
          break;
        }
        case 5: {
          auto run = CallOp("CreateMets", {job});
          if (run) {
            ++generated;
          } else if (run.IsBusy()) {
            ++refused;
          } else {
            ADD_FAILURE() << run.error();
          }
          break;
        }
        case 6:
          expect(CallOp("GetAllLogs", nlohmann::json::array()).ok());
          break;
        case 7:
          expect(CallOp("DumpDB", nlohmann::json::array()).ok());
          break;
        case 8: {
          auto result = CallOp("ValidateEAD", {ReadFile(kBatchFixture)});
          expect(result && result->is_object());
          break;
        }
      }
    }
  };
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) threads.emplace_back(worker, t);
  for (auto& thread : threads) thread.join();

  EXPECT_EQ(failures, 0);
  EXPECT_GT(generated, 0);
  EXPECT_EQ(Outputs(parallel), expected);

  const std::string db = app_->Storage()->Path;
  ASSERT_TRUE(CloseDBStorage(*app_->Storage()));
  const auto check = kv::testing::Boltcheck({"check", db});
  EXPECT_EQ(check.exitCode, 0) << check.out << check.err;
}

TEST_F(ConcurrentCalls, ASecondGenerationIsRefusedWhileOneRuns) {
  const fs::path job = MakeJob(dir_ / "job");
  const fs::path before = dir_ / "before.xml";
  fs::copy_file(job / "findbuch.xml", before);

  // The first run is held inside its work (at its first folder) while the
  // second one is asked for.
  std::atomic<bool> inside{false}, release{false};
  auto holder = std::make_shared<testing::RecordingShell>();
  std::thread first([&] {
    const auto config = ConfigFromJson(ConfigJson(job, ""));
    auto run = CreateMets(*app_, holder, config, [&](size_t, size_t) {
      inside = true;
      while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    EXPECT_TRUE(run) << run.error();
  });
  while (!inside) std::this_thread::sleep_for(std::chrono::milliseconds(1));

  auto second = CallOp("CreateMets", {ConfigJson(job, "")});
  release = true;
  first.join();

  ASSERT_FALSE(second);
  EXPECT_TRUE(second.IsBusy());
  EXPECT_EQ(second.error(), "Es läuft bereits eine METS-Erstellung. Bitte warten Sie, bis sie beendet ist.");
  // The refused call told its own caller, and only that.
  EXPECT_EQ(shell_->Messages(), std::vector<std::string>{second.error()});
  EXPECT_TRUE(shell_->ProgressMessages().empty());
  // After the first run, the next one goes ahead.
  EXPECT_TRUE(CallOp("CreateMets", {ConfigJson(job, "")}));
}

}  // namespace
}  // namespace brevantis
