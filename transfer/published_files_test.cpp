// The upload of a job with web derivatives: which files go, and that they
// arrive in the same layout on real FTP (TLS) and SFTP servers.
#include "transfer/published_files.hpp"

#include <gtest/gtest.h>

#include "base/base64.hpp"
#include "testsupport/files.hpp"
#include "testsupport/servers.hpp"
#include "testsupport/temp_dir.hpp"
#include "testsupport/transfer_server.hpp"
#include "transfer/curl_session.hpp"
#include "transfer/ftp_client.hpp"

namespace brevantis::transfer {
namespace {

namespace fs = std::filesystem;
using namespace testing;

// Compares case-sensitively and accepts ".jpg" as well, which is what lets a master collide with a
// derivative in the tests below.
bool IsMaster(const std::string& name) {
  for (const char* end : {".tif", ".jpg", ".png"})
    if (name.size() > 4 && name.compare(name.size() - 4, 4, end) == 0) return true;
  return false;
}

// A batch job's two trees: masters with their METS files, and derivatives.
void Trees(const fs::path& images, const fs::path& web) {
  WriteFile(images / "A/p1.tif", "master A1");
  // The only master whose relative path also exists in the web tree; the shadowing test depends on
  // it.
  WriteFile(images / "A/p2.jpg", "master A2, a JPEG");
  WriteFile(images / "A/mets.xml", "<mets A/>");
  WriteFile(images / "A/notes.txt", "not published");
  WriteFile(images / "B b/x.tif", "master B");
  WriteFile(images / "B b/mets.xml", "<mets B/>");
  WriteFile(web / "A/p1.jpg", "web A1");
  WriteFile(web / "A/p2.jpg", "web A2");
  WriteFile(web / "A/thumbs/p1.jpg", "thumb A1");
  WriteFile(web / "A/thumbs/p2.jpg", "thumb A2");
  // The name goes on after ".jpg", so the suffix test must reject it.
  WriteFile(web / "A/thumbs/p3.jpg.Ab12Cd", "a derivative being written");
  WriteFile(web / "B b/x.jpg", "web B");
  WriteFile(web / "B b/thumbs/x.jpg", "thumb B");
  WriteFile(web / ".derivate", "defaultsize=1500\n");
}

std::vector<std::string> Relative(const std::vector<UploadFile>& files) {
  std::vector<std::string> out;
  for (const auto& file : files) out.push_back(file.relative);
  return out;
}

TEST(PublishedWithDerivatives, ListsDerivativesAndMetsFilesButNoMasters) {
  TempDir dir;
  Trees(dir / "images", dir / "web");
  auto files = PublishedWithDerivatives((dir / "images").string(), (dir / "web").string(), false, IsMaster);
  ASSERT_TRUE(files) << files.error();
  // Order is by byte value: "B b/thumbs/x.jpg" comes before "B b/x.jpg" because "t" is less than
  // "x".
  EXPECT_EQ(Relative(*files), (std::vector<std::string>{"A/mets.xml", "A/p1.jpg", "A/p2.jpg", "A/thumbs/p1.jpg",
                                                        "A/thumbs/p2.jpg", "B b/mets.xml", "B b/thumbs/x.jpg",
                                                        "B b/x.jpg"}));
  EXPECT_EQ((*files)[1].local, (dir / "web/A/p1.jpg").string());
  // The lengths of the contents in list order, from "<mets A/>" with 9 to "web B" with 5, 58 bytes
  // in all.
  EXPECT_EQ(TotalSize(*files), 9 + 6 + 6 + 8 + 8 + 9 + 7 + 5);
}

TEST(PublishedWithDerivatives, MastersOnRequestWithoutOverwritingAPresentationImage) {
  TempDir dir;
  Trees(dir / "images", dir / "web");
  std::vector<std::string> shadowed;
  auto files = PublishedWithDerivatives((dir / "images").string(), (dir / "web").string(), true, IsMaster, &shadowed);
  ASSERT_TRUE(files) << files.error();
  // The eight paths of the previous test plus the two TIFF masters. "A/p2.jpg" exists in both
  // trees and still appears once.
  EXPECT_EQ(Relative(*files),
            (std::vector<std::string>{"A/mets.xml", "A/p1.jpg", "A/p1.tif", "A/p2.jpg", "A/thumbs/p1.jpg",
                                      "A/thumbs/p2.jpg", "B b/mets.xml", "B b/thumbs/x.jpg", "B b/x.jpg", "B b/x.tif"}));
  // The JPEG master A/p2.jpg would land on its own presentation image.
  EXPECT_EQ((*files)[3].local, (dir / "web/A/p2.jpg").string());
  // The entry names the local file left out, the master under images, not the path it shares with
  // the derivative.
  EXPECT_EQ(shadowed, (std::vector<std::string>{(dir / "images/A/p2.jpg").string()}));
}

TEST(PublishedWithDerivatives, AMissingWebFolderIsNamed) {
  TempDir dir;
  // The image folder is valid, so the error can only come from the web folder.
  WriteFile(dir / "images/A/mets.xml", "<mets/>");
  auto files = PublishedWithDerivatives((dir / "images").string(), (dir / "nowhere").string(), false, IsMaster);
  ASSERT_FALSE(files);
  EXPECT_TRUE(files.IsNotFound());
  EXPECT_NE(files.error().find("nowhere"), std::string::npos);
}

class PublishedUpload : public brevantis::testing::TransferServerTest {};

// Runs once for each protocol: the parameter false stands for FTPS and true for SFTP.
TEST_P(PublishedUpload, SendsTheListInTheSameLayoutOverSeveralConnections) {
  const fs::path images = scratch_ / "images", web = scratch_ / "web";
  Trees(images, web);
  auto files = PublishedWithDerivatives(images.string(), web.string(), false, IsMaster);
  ASSERT_TRUE(files) << files.error();

  // Each connection gets its own client object; the first one creates and enters the remote root
  // before the upload starts.
  FTPClient client = NewFTPClient(conn_, Hosts());
  ASSERT_TRUE(client.Connector->Connect());
  (void)client.Connector->CreateDir("up");  // and stands in it
  // Supplies further connections that are already logged in. It captures the fixture by reference
  // and so must not outlive this test.
  const ConnectMore more = [&]() -> Result<std::unique_ptr<FTPWrapper>> {
    FTPClient extra = NewFTPClient(conn_, Hosts());
    if (auto connected = extra.Connector->Connect(); !connected) return connected.error_value();
    return std::move(extra.Connector);
  };
  CancelSignal cancel;
  Progresstype progress;
  ProgressForwarder forwarder([](const Progresstype&) {});
  // The list goes through the planned upload, as the application sends it.
  std::vector<UploadItem> items;
  // Sizes are read from disk here, so the trees must not change between this loop and the
  // comparison with TotalSize.
  for (const auto& file : *files)
    items.push_back({file.local, file.relative, static_cast<int64_t>(fs::file_size(file.local)), 0});
  UploadReport report;
  const Status status =
      UploadPlanned(*client.Connector, more, 3, std::move(items), "up", cancel, forwarder, progress, report);
  forwarder.Stop();
  (void)client.Connector->Close();
  ASSERT_TRUE(status) << status.error();
  // Holds only if each byte is counted exactly once across the connections, 58 in total.
  EXPECT_EQ(progress.Current, TotalSize(*files));

  const fs::path up = user_->home() / "up";
  std::vector<std::string> arrived;
  for (const auto& entry : fs::recursive_directory_iterator(up))
    if (entry.is_regular_file()) arrived.push_back(entry.path().lexically_relative(up).string());
  // Directory iteration has no fixed order. After this sort both lists follow the same string
  // order and can be compared element by element.
  std::sort(arrived.begin(), arrived.end());
  EXPECT_EQ(arrived, Relative(*files));
  EXPECT_EQ(ReadFile(up / "A/thumbs/p2.jpg"), "thumb A2");
  EXPECT_EQ(ReadFile(up / "B b/mets.xml"), "<mets B/>");
  // Masters were not requested, so a TIFF on the server would mean that the list was not
  // respected.
  EXPECT_FALSE(fs::exists(up / "A/p1.tif"));
}

INSTANTIATE_TEST_SUITE_P(Protocols, PublishedUpload, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "SFTP" : "FTPS"; });

}  // namespace
}  // namespace brevantis::transfer
