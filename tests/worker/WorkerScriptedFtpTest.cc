// The worker's FTP download against a scripted control connection and a data
// connection driven by the test, for what a real server will not do on demand:
// a 227 that names another host or bad numbers, silence, extra bytes, a refusal
// while data flows or after the last byte, and a stop or quit in the middle of a
// transfer.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "tests/worker/ScriptedDownload.h"

namespace worker_test {
namespace {

using WatchEnd = DownloadClientStandIn::WatchEnd;
using Clock = std::chrono::steady_clock;

// Polls every 2 ms for up to 10 s until the file's size is exactly size. A file that grows past
// that size, or never reaches it, returns false at the deadline.
bool WaitForSize(const fs::path& path, int64_t size) {
  const auto end = Clock::now() + std::chrono::seconds(10);
  while (SizeOf(path) != size) {
    if (Clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

class WorkerScriptedFtpTest : public WorkerTest {
 protected:
  _DOWNFILE_INFO_PARAM Job(const std::string& localName, int64_t size, const ScriptedFtpServer& server) {
    return MakeJobRecord((Downloads() / localName).string(), u"up/f.bin", 9, size, "127.0.0.1", server.Port());
  }
};

TEST_F(WorkerScriptedFtpTest, TheDataConnectionGoesToTheControlPeerWhateverThe227Names) {
  DataPeer data;
  ScriptedFtpServer server(Dialogue(PasvNumbers("10,9,8,7", data.Port()), "up/f.bin", kConfirmed));
  const std::string bytes = PatternBytes(kMiB + 3, 10);
  ASSERT_TRUE(StartWorker());
  EXPECT_EQ(client_.SendJob(Job("f.bin", kMiB + 3, server)), 1);
  ASSERT_TRUE(data.Accept()) << server.Failure();
  ASSERT_TRUE(data.Send(bytes));
  data.Close();
  const auto watch = client_.WatchJob(15000, 100);
  EXPECT_EQ(watch.end, WatchEnd::kDone) << Describe(watch);
  EXPECT_TRUE(FileHolds(Downloads() / "f.bin", bytes));
  EXPECT_TRUE(server.WaitForScript(5000)) << server.Failure();
}

TEST_F(WorkerScriptedFtpTest, A227WithoutSixGoodNumbersFailsTheJobBeforeRest) {
  // Each reply breaks one rule: 300 is no byte, 0,0 makes port 0, one has only five numbers, one
  // has no parentheses, and one has a negative number.
  for (const char* reply : {"227 Entering Passive Mode (127,0,0,1,300,5)\r\n", "227 Entering Passive Mode (127,0,0,1,0,0)\r\n",
                            "227 Entering Passive Mode (127,0,0,1,4)\r\n", "227 Entering Passive Mode 127,0,0,1,4,1\r\n",
                            "227 Entering Passive Mode (127,0,0,1,-4,1)\r\n"}) {
    SCOPED_TRACE(reply);
    Steps steps = LoginUpToPasv();
    steps.push_back(S::Send(reply));
    ScriptedFtpServer server(steps);
    // The worker is started on the first pass and reused for the following replies for as long as
    // it is still running.
    if (client_.WorkerPid() <= 0) {
      ASSERT_TRUE(StartWorker());
    }
    EXPECT_EQ(client_.SendJob(Job("f.bin", 100, server)), 1);
    const auto watch = client_.WatchJob(15000, 50);
    EXPECT_EQ(watch.end, WatchEnd::kFailed) << Describe(watch);
    EXPECT_TRUE(server.WaitForClientClose(5000));
    // rfind at position 0 matches only at the start, so this checks that no command begins with
    // REST. The job must fail before any resume offset is sent.
    for (const std::string& command : server.Commands()) EXPECT_NE(command.rfind("REST", 0), 0u) << command;
  }
}

TEST_F(WorkerScriptedFtpTest, ATransferThatFallsShortOfTheFileFails) {
  const int64_t size = kMiB + 1001;
  // size is kMiB + 1001 = 1049577, and bytes holds 10 more than that for the overlong case.
  const std::string bytes = PatternBytes(size + 10, 11);
  const struct {
    const char* name;
    Steps control;         // after RETR's 150
    std::string data;      // sent on the data connection
    bool closeData;
    uint32_t withinMs;     // the failure shows within this long
    int64_t localBytes;    // what the local file then holds; -1: anything up to the size
  } cases[] = {
      {"no data for 3 s", {S::Expect("QUIT")}, bytes.substr(0, size / 2), false, 6000, size / 2},
      // The piece that runs past the size is not written.
      {"more bytes than the file has", {S::Expect("QUIT")}, bytes, true, 3000, -1},
      {"a refusal on the control connection while data flows",
       {S::Pause(300), S::Send("426 Connection closed; transfer aborted\r\n")}, bytes.substr(0, 64 * 1024), false, 2500,
       64 * 1024},
  };
  ASSERT_TRUE(StartWorker());
  int job = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DataPeer data;
    ScriptedFtpServer server(Dialogue(PasvNumbers("127,0,0,1", data.Port()), "up/f.bin", c.control));
    // One worker takes the three jobs in turn, each with its own server, data peer and local file,
    // f1 to f3.
    const std::string localName = "f" + std::to_string(++job);
    EXPECT_EQ(client_.SendJob(Job(localName, size, server)), 1);
    ASSERT_TRUE(data.Accept()) << server.Failure();
    // The clock starts before the data goes out, so withinMs bounds the send, the wait for more
    // data and the failure together. The silent case fits its 3 s without data inside 6 s.
    const auto sent = Clock::now();
    ASSERT_TRUE(data.Send(c.data));
    if (c.closeData) data.Close();
    const auto watch = client_.WatchJob(15000, 50);
    EXPECT_EQ(watch.end, WatchEnd::kFailed) << Describe(watch);
    EXPECT_LT(Clock::now() - sent, std::chrono::milliseconds(c.withinMs));
    // With the data connection left open, the file holds exactly what was sent: half the size,
    // 524788 bytes, or 64 KiB. After the overlong send, only the size limit is checked.
    if (c.localBytes >= 0) {
      EXPECT_TRUE(FileHolds(Downloads() / localName, bytes.substr(0, static_cast<size_t>(c.localBytes))));
    } else {
      EXPECT_LE(SizeOf(Downloads() / localName), size);
    }
    EXPECT_TRUE(server.WaitForScript(5000)) << server.Failure();
  }
}

TEST_F(WorkerScriptedFtpTest, AfterTheLastByteTheServersFinalReplyDecides) {
  const struct {
    const char* reply;  // after the data connection has closed; null: none
    WatchEnd end;
  } replies[] = {
      {"226 Transfer complete\r\n", WatchEnd::kDone},
      {"426 Connection closed; transfer aborted\r\n", WatchEnd::kFailed},
      {"451 Local error in processing\r\n", WatchEnd::kFailed},
      {"550 Failed to read file\r\n", WatchEnd::kFailed},
      {nullptr, WatchEnd::kDone},
  };
  // One read, and many (reads are at most 256 KiB).
  const int64_t sizes[] = {1000, 8 * kMiB + 3};
  ASSERT_TRUE(StartWorker());
  int job = 0;
  // The sizes are 1000 and 8 MiB + 3 = 8388611 bytes. At most 256 KiB per read, the larger one
  // needs at least 33 reads.
  for (const int64_t size : sizes) {
    const std::string bytes = PatternBytes(size, 15);
    for (const auto& r : replies) {
      SCOPED_TRACE(std::string(r.reply ? r.reply : "silence") + " at " + std::to_string(size) + " bytes");
      DataPeer data;
      // The reply is held back until the bytes have long been sent.
      const Steps after = r.reply == nullptr ? Steps{S::Expect("QUIT")}
                          : r.end == WatchEnd::kDone ? Steps{S::Pause(500), S::Send(r.reply), S::Expect("QUIT")}
                                                      : Steps{S::Pause(500), S::Send(r.reply)};
      // QUIT is expected only where the job ends done. After a refusal the script ends with the
      // reply itself.
      ScriptedFtpServer server(Dialogue(PasvNumbers("127,0,0,1", data.Port()), "up/f.bin", after), 10000);
      const std::string localName = "g" + std::to_string(++job);
      EXPECT_EQ(client_.SendJob(Job(localName, size, server)), 1);
      ASSERT_TRUE(data.Accept()) << server.Failure();
      ASSERT_TRUE(data.Send(bytes));
      data.Close();
      const auto closed = Clock::now();
      const auto watch = client_.WatchJob(15000, 50);
      // A 226, or no final reply at all, ends done. A 426, 451 or 550 ends failed even though
      // every byte arrived.
      EXPECT_EQ(watch.end, r.end) << Describe(watch);
      if (r.reply == nullptr) {
        // With silence the worker may not wait out a long reply limit: done must come within 7 s
        // of the data closing.
        EXPECT_LT(Clock::now() - closed, std::chrono::milliseconds(7000)) << "silence was waited on too long";
      }
      // The local file holds every byte in all five cases, so a refusal fails the job without
      // removing or trimming what landed.
      EXPECT_TRUE(FileHolds(Downloads() / localName, bytes));
      EXPECT_TRUE(server.WaitForScript(10000)) << server.Failure();
      EXPECT_TRUE(server.WaitForClientClose(5000));
    }
  }
}

TEST_F(WorkerScriptedFtpTest, AnEmptyFileIsMadeAndDoneWithoutAConnection) {
  // A connection accepted here within 300 ms, checked at the end, would mean the worker tried FTP
  // for a size-0 job.
  LoopbackListener ftp;  // a connection here would mean an FTP attempt
  // The parent folder does not exist yet, so the job has to create it before making the empty
  // file.
  const fs::path target = Downloads() / "new folder" / "empty.bin";
  ASSERT_TRUE(StartWorker());
  EXPECT_EQ(client_.SendJob(MakeJobRecord(target.string(), u"up/empty.bin", 9, 0, "127.0.0.1", ftp.Port())), 1);
  const auto watch = client_.WatchJob(10000, 20);
  EXPECT_EQ(watch.end, WatchEnd::kDone) << Describe(watch);
  EXPECT_TRUE(fs::is_regular_file(target));
  EXPECT_EQ(SizeOf(target), 0);
  EXPECT_EQ(ftp.Accept(300), -1);

  // Where no file can be made, it is no download.
  EXPECT_EQ(client_.SendJob(MakeJobRecord("/proc/no-such-folder/empty.bin", u"up/empty.bin", 9, 0, "127.0.0.1",
                                          ftp.Port())),
            1);
  // No folder can be created under /proc, so the empty file cannot be made and the job ends failed
  // rather than done.
  const auto refused = client_.WatchJob(10000, 20);
  EXPECT_EQ(refused.end, WatchEnd::kFailed) << Describe(refused);
}

TEST_F(WorkerScriptedFtpTest, AStopEndsTheTransferSilentlyAndTheNextJobRunsClean) {
  const std::string first = PatternBytes(kMiB, 12);
  const std::string second = PatternBytes(kMiB / 2 + 7, 13);
  DataPeer firstData;
  ScriptedFtpServer firstServer(Dialogue(PasvNumbers("127,0,0,1", firstData.Port()), "up/f.bin", {S::Expect("QUIT")}));
  ASSERT_TRUE(StartWorker());
  EXPECT_EQ(client_.SendJob(Job("first.bin", kMiB, firstServer)), 1);
  ASSERT_TRUE(firstData.Accept());
  ASSERT_TRUE(firstData.Send(first.substr(0, 256 * 1024)));
  // 256 KiB = 262144 bytes must be on disk before the stop, so the stop lands mid-transfer with a
  // known partial size.
  ASSERT_TRUE(WaitForSize(Downloads() / "first.bin", 256 * 1024));
  EXPECT_EQ(client_.SendStop(), 1);
  // The first server's script ends with QUIT, so the stop has to make the worker quit the control
  // connection.
  EXPECT_TRUE(firstServer.WaitForScript(5000)) << firstServer.Failure();
  client_.Pump(1000);
  const auto stopped = client_.ReadStatus();
  // A stopped job reports neither done nor failed.
  EXPECT_NE(stopped->state, WORKER_STATE_DONE);
  EXPECT_NE(stopped->state, WORKER_STATE_FAILED);

  // The same worker takes the next job: its status starts from zero at once.
  DataPeer secondData;
  ScriptedFtpServer secondServer(Dialogue(PasvNumbers("127,0,0,1", secondData.Port()), "up/f.bin", kConfirmed));
  EXPECT_EQ(client_.SendJob(Job("second.bin", static_cast<int64_t>(second.size()), secondServer)), 1);
  // Read straight after SendJob, the status must already be reset, with no trace of the stopped
  // job's state or bytes.
  const auto fresh = client_.ReadStatus();
  EXPECT_EQ(fresh->state, WORKER_STATE_NONE);
  EXPECT_EQ(fresh->fileBytes, 0);
  ASSERT_TRUE(secondData.Accept());
  // The stopped transfer's server goes on sending: none of it may land anywhere.
  firstData.Send(first.substr(256 * 1024));
  // The remaining 1048576 - 262144 = 786432 bytes went out on the connection the stopped job left
  // behind.
  firstData.Close();
  ASSERT_TRUE(secondData.Send(second));
  secondData.Close();
  const auto watch = client_.WatchJob(15000, 50);
  EXPECT_EQ(watch.end, WatchEnd::kDone) << Describe(watch);
  EXPECT_EQ(watch.last.fileBytes, static_cast<int64_t>(second.size()));
  // kMiB is the first file's full size. No status record may ever show it, so the first transfer's
  // late bytes were never counted.
  for (const auto& record : watch.seen) EXPECT_NE(record.fileBytes, kMiB) << Describe(watch);
  EXPECT_TRUE(FileHolds(Downloads() / "second.bin", second));
  // first.bin stays at the 256 KiB it held when stopped.
  EXPECT_TRUE(FileHolds(Downloads() / "first.bin", first.substr(0, 256 * 1024)));
}

TEST_F(WorkerScriptedFtpTest, AQuitDuringATransferEndsTheProcessAndKeepsThePartialFile) {
  const std::string bytes = PatternBytes(kMiB, 14);
  DataPeer data;
  // The server pauses 5 s after RETR's reply, keeping the transfer open while the quit arrives.
  ScriptedFtpServer server(Dialogue(PasvNumbers("127,0,0,1", data.Port()), "up/f.bin", {S::Pause(5000)}));
  ASSERT_TRUE(StartWorker());
  EXPECT_EQ(client_.SendJob(Job("f.bin", kMiB, server)), 1);
  ASSERT_TRUE(data.Accept());
  ASSERT_TRUE(data.Send(bytes.substr(0, 300 * 1024)));
  // 300 KiB = 307200 bytes must be written before the quit.
  ASSERT_TRUE(WaitForSize(Downloads() / "f.bin", 300 * 1024));
  EXPECT_EQ(client_.SendQuit(), 1);
  EXPECT_TRUE(client_.WaitForWorkerEnd(5000));
  // The quit leaves the partial file in place, neither removed nor truncated.
  EXPECT_TRUE(FileHolds(Downloads() / "f.bin", bytes.substr(0, 300 * 1024)));
}

}  // namespace
}  // namespace worker_test
