/*
 * Tests platform::SharedMemory, named memory backed by a file in the runtime folder that a creator
 * makes with Create and others map with Open or a second Create. ForkedChild puts creators in
 * separate processes and SignalPipe orders their steps. The tests check that one side reads what
 * the other writes, that only the creator's object removes the file, that memory of ended creators
 * is swept, how names become files, and that files SharedMemory did not make are refused.
 */
#include "platform/storage/SharedMemory.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <vector>

#include "tests/platform/ForkedChild.h"
#include "tests/platform/TempFolderEnv.h"

namespace {

using platform::SharedMemory;
using testing_support::ForkedChild;
using testing_support::SignalPipe;

// The record a worker publishes: 56 bytes, written whole and read whole.
struct Record {
  int64_t sequence;
  int64_t done;
  char text[40];
};
// Two 8-byte integers and 40 chars leave no padding: 8 + 8 + 40 = 56, so both sides copy the same
// bytes.
static_assert(sizeof(Record) == 56);

bool Exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// The child builds the name from getpid and the parent from worker.Pid, so both agree without
// passing it.
std::string WorkerMemoryName(pid_t pid) { return "Global\\smid_vellicore-process_" + std::to_string(pid); }

TEST(SharedMemoryTest, ChildCreatesAndWritesParentOpensAndReads) {
  testing_support::TempFolderEnv env;
  SignalPipe created, written, next;
  ForkedChild worker([&] {
    std::string error;
    auto memory = SharedMemory::Create(WorkerMemoryName(getpid()), 1024, &error);
    if (!memory) return 1;
    created.Send();
    for (int64_t i = 1; i <= 50; ++i) {
      // The child writes round i only when asked through next, and the parent reads only after
      // written, so each of the 50 records is read before the next overwrites it.
      if (!next.Receive(10000)) return 2;
      Record record{i, i * 100, {}};
      std::snprintf(record.text, sizeof record.text, "file-%lld", static_cast<long long>(i));
      std::memcpy(memory->Data(), &record, sizeof record);
      written.Send();
    }
    memory.reset();  // the creator's end removes the file
    return 0;
  });
  ASSERT_TRUE(created.Receive(10000));

  const std::string name = WorkerMemoryName(worker.Pid());
  const std::string path = SharedMemory::FilePath(name);
  std::string error;
  auto memory = SharedMemory::Open(name, 1024, &error);
  ASSERT_TRUE(memory) << error;
  EXPECT_FALSE(memory->IsCreator());
  EXPECT_EQ(memory->Size(), 1024u);
  for (int64_t i = 1; i <= 50; ++i) {
    ASSERT_TRUE(next.Send());
    ASSERT_TRUE(written.Receive(10000)) << i;
    Record seen{};
    std::memcpy(&seen, memory->Data(), sizeof seen);
    ASSERT_EQ(seen.sequence, i);
    EXPECT_EQ(seen.done, i * 100);
    EXPECT_EQ(std::string(seen.text), "file-" + std::to_string(i));
  }
  EXPECT_EQ(worker.Wait(), 0);
  // With the creating child ended the file is gone, though this process still holds its mapping.
  EXPECT_FALSE(Exists(path));
  Record last{};
  std::memcpy(&last, memory->Data(), sizeof last);  // an open mapping outlives the file
  EXPECT_EQ(last.sequence, 50);
  EXPECT_FALSE(SharedMemory::Open(name, 1024));
}

TEST(SharedMemoryTest, MemoryOfAKilledCreatorIsSweptOrReplaced) {
  testing_support::TempFolderEnv env;
  auto createThenHang = [](const std::string& name, SignalPipe& created) {
    return [&created, name] {
      auto memory = SharedMemory::Create(name, 64);
      if (!memory) return 1;
      static_cast<char*>(memory->Data())[0] = 'S';
      created.Send();
      pause();
      return 0;
    };
  };
  SignalPipe created;
  ForkedChild first(createThenHang("Local\\first", created));
  ForkedChild second(createThenHang("Local\\second", created));
  ForkedChild third(createThenHang("Local\\third", created));
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(created.Receive(10000));
  first.Kill();
  second.Kill();
  third.Kill();
  ASSERT_TRUE(Exists(SharedMemory::FilePath("Local\\first")));

  // Opening memory whose creator has ended fails and clears it away.
  std::string error;
  EXPECT_FALSE(SharedMemory::Open("Local\\first", 64, &error));
  // The error says the creator has ended, and the failed open removes the file.
  EXPECT_NE(error.find("ended"), std::string::npos) << error;
  EXPECT_FALSE(Exists(SharedMemory::FilePath("Local\\first")));

  // Creating it anew gives fresh memory that we own, and sweeps the rest.
  const std::string halfMade = env.Runtime() + "/shm.tmp.999999999.1.0";
  std::ofstream(halfMade) << "x";
  auto fresh = SharedMemory::Create("Local\\second", 64);
  ASSERT_TRUE(fresh);
  EXPECT_TRUE(fresh->IsCreator());
  // The 'S' the killed creator wrote is not seen: this memory is new and zeroed.
  EXPECT_EQ(static_cast<char*>(fresh->Data())[0], '\0');
  EXPECT_FALSE(Exists(SharedMemory::FilePath("Local\\third")));
  EXPECT_FALSE(Exists(halfMade));
  EXPECT_EQ(SharedMemory::SweepStale(), 0u);
  EXPECT_TRUE(Exists(SharedMemory::FilePath("Local\\second")));
}

TEST(SharedMemoryTest, SweepRemovesOnlyFilesOfEndedCreators) {
  testing_support::TempFolderEnv env;
  SignalPipe created;
  ForkedChild creator([&] {
    auto memory = SharedMemory::Create("Global\\gone", 64);
    if (!memory) return 1;
    created.Send();
    pause();
    return 0;
  });
  ASSERT_TRUE(created.Receive(10000));
  auto live = SharedMemory::Create("Global\\live", 64);
  ASSERT_TRUE(live);
  EXPECT_EQ(SharedMemory::SweepStale(), 0u);  // the creator still runs
  creator.Kill();
  std::ofstream(env.Runtime() + "/unrelated") << "x";
  // Only the killed creator's file is stale; the live memory and a file not named like shared
  // memory stay.
  EXPECT_EQ(SharedMemory::SweepStale(), 1u);
  EXPECT_FALSE(Exists(SharedMemory::FilePath("Global\\gone")));
  EXPECT_TRUE(Exists(SharedMemory::FilePath("Global\\live")));
  EXPECT_TRUE(Exists(env.Runtime() + "/unrelated"));
}

TEST(SharedMemoryTest, CreateReusesLiveMemoryAndOnlyTheCreatorRemovesIt) {
  testing_support::TempFolderEnv env;
  auto made = SharedMemory::Create("Global\\shared", 1024);
  ASSERT_TRUE(made);
  EXPECT_TRUE(made->IsCreator());
  // A second Create of a live name maps it without becoming its creator; 512 fits within 1024, but
  // 2048 is refused by both Create and Open.
  auto reused = SharedMemory::Create("Global\\shared", 512);
  ASSERT_TRUE(reused);
  EXPECT_FALSE(reused->IsCreator());
  std::strcpy(static_cast<char*>(made->Data()), "seen by both");
  EXPECT_STREQ(static_cast<char*>(reused->Data()), "seen by both");
  EXPECT_FALSE(SharedMemory::Create("Global\\shared", 2048));
  EXPECT_FALSE(SharedMemory::Open("Global\\shared", 2048));

  const std::string path = SharedMemory::FilePath("Global\\shared");
  ForkedChild forkedCopy([&made] {
    // The copy destroyed in the child leaves the file, as does the non-creator's reset; only the
    // creator's own reset removes it.
    made.reset();  // a forked copy of the creator's object is not the creator
    return 0;
  });
  EXPECT_EQ(forkedCopy.Wait(), 0);
  EXPECT_TRUE(Exists(path));
  reused.reset();
  EXPECT_TRUE(Exists(path));
  made.reset();
  EXPECT_FALSE(Exists(path));
}

TEST(SharedMemoryTest, NamesMapToPrivateFilesInTheRuntimeFolder) {
  testing_support::TempFolderEnv env;
  const std::string run = env.Runtime();
  EXPECT_EQ(SharedMemory::FilePath("Global\\smid_vellicore-process_42"), run + "/shm.global.smid_vellicore-process_42");
  EXPECT_EQ(SharedMemory::FilePath("Local\\x"), run + "/shm.local.x");
  EXPECT_EQ(SharedMemory::FilePath("x"), run + "/shm.local.x");
  // Refused: empty or dot names after a prefix, a further separator or '/', an unknown prefix, a
  // relative path and an embedded NUL; each has an empty path and an error.
  const std::vector<std::string> badNames = {"",           "Global\\",  "Global\\.", "Global\\..",
                                             "Global\\a/b", "Global\\a\\b", "Session\\x", "../x",
                                             std::string("Local\\a\0b", 9)};
  for (const auto& bad : badNames) {
    EXPECT_EQ(SharedMemory::FilePath(bad), "") << bad;
    std::string error;
    EXPECT_FALSE(SharedMemory::Create(bad, 64, &error)) << bad;
    EXPECT_FALSE(error.empty());
  }
  EXPECT_FALSE(SharedMemory::Create("Local\\empty", 0));
  EXPECT_FALSE(SharedMemory::Open("Local\\missing", 64));

  // The folder is made 0755 beforehand, and the check below expects Create to leave it at 0700.
  ASSERT_EQ(mkdir(run.c_str(), 0755), 0);
  auto global = SharedMemory::Create("Global\\same", 64);
  auto local = SharedMemory::Create("Local\\same", 64);
  ASSERT_TRUE(global && local);
  // Global and Local with the same rest are separate files, so the Local one is created fresh.
  EXPECT_TRUE(local->IsCreator());  // two namespaces, two files
  struct stat st {};
  ASSERT_EQ(stat(run.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(stat(SharedMemory::FilePath("Global\\same").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(SharedMemoryTest, RefusesFilesItDidNotMake) {
  testing_support::TempFolderEnv env;
  ASSERT_EQ(mkdir(env.Runtime().c_str(), 0700), 0);
  const std::string outside = env.Root() + "/outside";
  std::ofstream(outside) << std::string(4096, 'o');
  const std::string path = SharedMemory::FilePath("Local\\planted");

  struct Case {
    const char* what;
    std::function<void()> plant;
  };
  // Each case puts something SharedMemory did not make at the path; Create must fail with an
  // error, Open must fail and a sweep must remove none of it.
  const std::vector<Case> cases = {
      {"a link to another file", [&] { ASSERT_EQ(symlink(outside.c_str(), path.c_str()), 0); }},
      {"a link to nowhere", [&] { ASSERT_EQ(symlink((env.Root() + "/nowhere").c_str(), path.c_str()), 0); }},
      {"a hard link", [&] { ASSERT_EQ(link(outside.c_str(), path.c_str()), 0); }},
      {"a folder", [&] { ASSERT_EQ(mkdir(path.c_str(), 0700), 0); }},
      {"a file of other bytes", [&] { std::ofstream(path) << std::string(4096, 'x'); }},
      {"an empty file", [&] { std::ofstream{path}; }},
  };
  for (const auto& c : cases) {
    c.plant();
    std::string error;
    EXPECT_FALSE(SharedMemory::Create("Local\\planted", 64, &error)) << c.what;
    EXPECT_FALSE(error.empty()) << c.what;
    EXPECT_FALSE(SharedMemory::Open("Local\\planted", 64)) << c.what;
    EXPECT_EQ(SharedMemory::SweepStale(), 0u) << c.what;
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
  }
  std::ifstream in(outside);
  // The outside file keeps its bytes, and the dangling link's target was never created.
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), std::string(4096, 'o'));
  EXPECT_FALSE(Exists(env.Root() + "/nowhere"));
}

}  // namespace
