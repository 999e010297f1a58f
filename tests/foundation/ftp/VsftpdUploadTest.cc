// Uploads to a real vsftpd through CBoostFTP with a test owner that moves the
// bytes like the upload engine: whole files, an interrupted run resumed from the
// server's size, and stored copies that are too long or already complete.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "foundation/ftp/BoostFTP.h"
#include "tests/fixtures/FtpTestOwner.h"
#include "tests/fixtures/PatternBytes.h"
#include "tests/fixtures/SameFileBytes.h"
#include "tests/fixtures/VsftpdServer.h"

namespace {

namespace fs = std::filesystem;
using Ends = std::vector<FtpTransferEnd>;

constexpr int64_t kMiB = 1 << 20;
// Bound in milliseconds for each wait on the owner, large enough for a 200 MiB transfer over
// loopback.
constexpr int kTransferWaitMs = 60000;

std::string Pattern(int64_t size, uint64_t seed) { return PatternBytes(size, seed); }

class VsftpdUploadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Skips the test, rather than failing it, when the server cannot be started.
    START_VSFTPD_OR_SKIP(server_);
    // mkdtemp creates the directory and rewrites the six X's in the array with a unique suffix, so
    // local_ is taken from the array after the call.
    char pattern[] = "/tmp/vellicore-upload-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    local_ = pattern;
    // The owner must know the client before Connect starts a dialogue that reports to it.
    owner_.Attach(&ftp_);
  }
  void TearDown() override {
    owner_.Finish();
    // The error_code overload keeps a failed removal from throwing out of TearDown.
    std::error_code ignored;
    if (!local_.empty()) fs::remove_all(local_, ignored);
  }

  fs::path WriteLocal(const std::string& name, const std::string& bytes) {
    const fs::path path = local_ / name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  _FTP_CONN_INFO Info(const std::string& name, int64_t size) {
    _FTP_CONN_INFO info;
    info.host = "127.0.0.1";
    info.port = server_.Port();
    info.user = "anonymous";
    info.password = "guest@example.org";
    info.tempName = "up/_tmp_1_" + name;
    info.finalName = "up/" + name;
    info.fileSize = size;
    return info;
  }
  // Runs one dialogue to its report.
  Ends Upload(const _FTP_CONN_INFO& info, size_t reportsBefore = 0) {
    // Connect only starts the dialogue; the end is reported later, so the test waits until the
    // owner holds reportsBefore + 1 ends.
    EXPECT_TRUE(ftp_.Connect(info));
    EXPECT_TRUE(owner_.WaitForEnds(reportsBefore + 1, kTransferWaitMs));
    return owner_.Ends();
  }

  VsftpdServer server_;
  fs::path local_;
  FtpTestOwner owner_;
  // Declared after owner_, so the owner already exists when the client is built with a pointer to
  // it, and the client is destroyed before the owner.
  CBoostFTP ftp_{&owner_};
};

TEST_F(VsftpdUploadTest, Uploads200MiBToATemporaryNameAndRenamesIt) {
  const int64_t size = 200 * kMiB;
  const fs::path file = WriteLocal("big", Pattern(size, 1));
  owner_.UploadFrom(file);
  EXPECT_EQ(Upload(Info("big", size)), Ends{FtpTransferEnd::kDone});
  ASSERT_EQ(owner_.Opens().size(), 1u);
  EXPECT_EQ(owner_.Opens()[0].offset, 0);
  EXPECT_EQ(owner_.Opens()[0].target.address, "127.0.0.1");
  // The local file must match, byte for byte, the final name on the server, and the temporary name
  // must be gone after the rename.
  EXPECT_TRUE(SameFileBytes(file, server_.UploadDir() / "big"));
  EXPECT_FALSE(fs::exists(server_.UploadDir() / "_tmp_1_big"));
}

TEST_F(VsftpdUploadTest, AnInterruptedUploadResumesFromTheServersSize) {
  const int64_t size = 200 * kMiB;
  const fs::path file = WriteLocal("resumed", Pattern(size, 2));
  const fs::path stored = server_.UploadDir() / "_tmp_1_resumed";

  // The user stops at about half: QUIT, no report, the partial copy stays.
  owner_.UploadFrom(file, size / 2);
  ASSERT_TRUE(ftp_.Connect(Info("resumed", size)));
  ASSERT_TRUE(owner_.WaitForSenderRuns(1, kTransferWaitMs));
  ASSERT_EQ(owner_.LastSender(), FtpTestOwner::SenderResult::kStopped);
  const int64_t sent = owner_.BytesSent();
  EXPECT_EQ(sent, size / 2);
  std::error_code error;
  // The server may still be writing after the client stops, so its file size is polled every 20
  // ms, for up to 500 * 20 ms = 10 s, until it equals what was sent.
  for (int i = 0; i < 500 && static_cast<int64_t>(fs::file_size(stored, error)) != sent; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_EQ(static_cast<int64_t>(fs::file_size(stored, error)), sent);
  // A stopped run produces no end report.
  EXPECT_EQ(owner_.Ends(), Ends{});

  owner_.UploadFrom(file);
  EXPECT_EQ(Upload(Info("resumed", size)), Ends{FtpTransferEnd::kDone});
  ASSERT_EQ(owner_.Opens().size(), 2u);
  // The second open starts at the stored size, and the server log must show REST with exactly that
  // offset.
  EXPECT_EQ(owner_.Opens()[1].offset, sent);
  EXPECT_NE(server_.Log().find("\"REST " + std::to_string(sent) + "\""), std::string::npos);
  EXPECT_TRUE(SameFileBytes(file, server_.UploadDir() / "resumed"));
  EXPECT_FALSE(fs::exists(stored));
}

TEST_F(VsftpdUploadTest, AStoredCopyLongerThanTheFileIsReplacedFromTheStart) {
  const std::string bytes = Pattern(kMiB, 3);
  // The stored 3 MiB temporary copy is longer than the 1 MiB file, so it cannot be a prefix of it,
  // and the upload opens at offset 0.
  ASSERT_TRUE(server_.PutFile("_tmp_1_shorter", Pattern(3 * kMiB, 4)));
  const fs::path file = WriteLocal("shorter", bytes);
  owner_.UploadFrom(file);
  EXPECT_EQ(Upload(Info("shorter", kMiB)), Ends{FtpTransferEnd::kDone});
  ASSERT_EQ(owner_.Opens().size(), 1u);
  EXPECT_EQ(owner_.Opens()[0].offset, 0);
  EXPECT_TRUE(SameFileBytes(file, server_.UploadDir() / "shorter"));
}

TEST_F(VsftpdUploadTest, ACompleteStoredCopyIsOnlyRenamed) {
  const std::string bytes = Pattern(kMiB + 17, 5);
  ASSERT_TRUE(server_.PutFile("_tmp_1_complete", bytes));
  const fs::path file = WriteLocal("complete", bytes);
  owner_.UploadFrom(file);
  EXPECT_EQ(Upload(Info("complete", kMiB + 17)), Ends{FtpTransferEnd::kDone});
  ASSERT_EQ(owner_.Opens().size(), 1u);
  // The stored size equals the file size, 1 MiB + 17 bytes, so the open is at the end, no bytes
  // are sent and only the rename is left.
  EXPECT_EQ(owner_.Opens()[0].offset, kMiB + 17);
  EXPECT_EQ(owner_.BytesSent(), 0);
  EXPECT_TRUE(SameFileBytes(file, server_.UploadDir() / "complete"));
}

}  // namespace
