/*
 * Tests CObjBroker's push, pop and stop behaviour, and CQMTServiceT run with a RecordingWorker
 * that notes into a global Journal every message it handles, releases after a throw, or finishes
 * after being held. The fixture's message callback records messages the service hands back
 * unhandled. Type kThrow makes Process throw, and kBlock holds a worker until the journal's gate
 * opens, so a test can keep workers busy while it posts more and stops the service.
 */
#include "launcher/net/QueuedWorkerService.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

enum : int { kThrow = 99, kBlock = 7 };

// What the workers of one test saw.
struct Journal {
  std::mutex mutex;
  std::vector<intptr_t> processed;  // p1 of each message handled
  std::vector<intptr_t> released;   // p1 of each message a worker released after a throw
  std::vector<intptr_t> dropped;    // p1 of each message handed to the callback unhandled
  std::vector<std::string> order;
  std::atomic<int> started{0};
  std::atomic<int> exited{0};
  std::atomic<int> blocked{0};
  // Opened by a test or by TearDown to let workers held in kBlock go on.
  std::atomic<bool> gate{false};

  void Note(std::vector<intptr_t>& list, intptr_t value) {
    std::lock_guard<std::mutex> guard(mutex);
    list.push_back(value);
  }
  void Note(const std::string& event) {
    std::lock_guard<std::mutex> guard(mutex);
    order.push_back(event);
  }
  size_t Count(const std::vector<intptr_t>& list) {
    std::lock_guard<std::mutex> guard(mutex);
    return list.size();
  }
};

Journal* g_journal = nullptr;

class RecordingWorker : public CQMThread {
 public:
  void OnStart(intptr_t) override { ++g_journal->started; }
  void Process(int type, intptr_t p1, intptr_t) override {
    if (type == kThrow) throw std::runtime_error("bad message");
    if (type == kBlock) {
      ++g_journal->blocked;
      // Bounded: a test that forgets the gate still ends.
      for (int i = 0; i < 5000 && !g_journal->gate.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      // Only blocking messages are noted in order, so order shows when each held worker finished
      // relative to Stop returning.
      g_journal->Note("done " + std::to_string(p1));
    }
    g_journal->Note(g_journal->processed, p1);
  }
  void ReleaseMessage(int, intptr_t p1, intptr_t) override { g_journal->Note(g_journal->released, p1); }
  void OnExit() override { ++g_journal->exited; }
};

class QueuedWorkerServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_journal = &journal_;
    // Records messages handed to this callback instead of a worker; the stop test expects
    // still-queued messages to arrive here.
    service_.SetMessageCallback([](int, intptr_t p1, intptr_t) { g_journal->Note(g_journal->dropped, p1); });
  }
  void TearDown() override {
    // The gate opens before Stop, so any worker still held in kBlock finishes and Stop can return.
    journal_.gate = true;
    service_.Stop();
    g_journal = nullptr;
  }
  bool WaitFor(const std::function<bool()>& done) {
    for (int i = 0; i < 5000; ++i) {
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  }

  Journal journal_;
  CQMTServiceT<RecordingWorker> service_;
};

TEST(CObjBrokerTest, HandsObjectsOutInPostingOrderAndNothingAfterStop) {
  CObjBroker broker;
  int items[5];
  for (int& item : items) ASSERT_TRUE(broker.Push(&item));
  for (int& item : items) EXPECT_EQ(broker.Pop(), &item);
  ASSERT_TRUE(broker.Push(&items[0]));
  // StopAndTakeAll returns what was still queued; afterwards Push refuses and Pop gives nullptr.
  EXPECT_EQ(broker.StopAndTakeAll(), std::vector<void*>{&items[0]});
  EXPECT_FALSE(broker.Push(&items[1]));
  EXPECT_EQ(broker.Pop(), nullptr);
}

TEST_F(QueuedWorkerServiceTest, MessagesPostedBeforeStartAreHandledOnceStarted) {
  for (intptr_t i = 0; i < 10; ++i) ASSERT_EQ(service_.PostJob(1, i, 0), 1);
  // The pause gives an early worker the chance to run, had posting started one; none may run
  // before Start.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(journal_.Count(journal_.processed), 0u);
  ASSERT_EQ(service_.Start(), 1);
  ASSERT_TRUE(WaitFor([&] { return journal_.Count(journal_.processed) == 10; }));
  EXPECT_TRUE(WaitFor([&] { return journal_.started.load() == CQMTService::kWorkerCount; }));
  std::lock_guard<std::mutex> guard(journal_.mutex);
  std::vector<intptr_t> seen = journal_.processed;
  // Several workers take messages at once, so only the set is compared, not the order.
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(seen, (std::vector<intptr_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
}

TEST_F(QueuedWorkerServiceTest, AWorkerThatThrowsReleasesThatMessageAndGoesOn) {
  ASSERT_EQ(service_.Start(), 1);
  ASSERT_EQ(service_.PostJob(kThrow, 41, 0), 1);
  ASSERT_TRUE(WaitFor([&] { return journal_.Count(journal_.released) == 1; }));
  // Posted after the release, these show that the pool still handles work after a throw.
  for (intptr_t i = 0; i < 6; ++i) ASSERT_EQ(service_.PostJob(1, i, 0), 1);
  ASSERT_TRUE(WaitFor([&] { return journal_.Count(journal_.processed) == 6; }));
  std::lock_guard<std::mutex> guard(journal_.mutex);
  EXPECT_EQ(journal_.released, std::vector<intptr_t>{41});
}

TEST_F(QueuedWorkerServiceTest, StopWaitsForBusyWorkersAndReleasesWhatWasStillQueued) {
  ASSERT_EQ(service_.Start(), 1);
  for (intptr_t i = 0; i < 3; ++i) ASSERT_EQ(service_.PostJob(kBlock, 100 + i, 0), 1);
  ASSERT_TRUE(WaitFor([&] { return journal_.blocked.load() == 3; }));
  // With the held workers busy, these five are expected to stay queued until Stop, which hands
  // them to the callback rather than running them.
  for (intptr_t i = 0; i < 5; ++i) ASSERT_EQ(service_.PostJob(1, i, 0), 1);

  auto stopped = std::async(std::launch::async, [&] {
    service_.Stop();
    journal_.Note("stop returned");
  });
  // Stop must still be waiting while the three workers are held.
  EXPECT_EQ(stopped.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
  journal_.gate = true;
  ASSERT_EQ(stopped.wait_for(std::chrono::seconds(10)), std::future_status::ready);

  std::lock_guard<std::mutex> guard(journal_.mutex);
  ASSERT_EQ(journal_.order.size(), 4u);
  // The first three entries are the held workers' done notes.
  EXPECT_EQ(journal_.order.back(), "stop returned");  // after the three busy workers
  std::vector<intptr_t> dropped = journal_.dropped;
  std::sort(dropped.begin(), dropped.end());
  EXPECT_EQ(dropped, (std::vector<intptr_t>{0, 1, 2, 3, 4}));
  EXPECT_EQ(journal_.processed.size(), 3u);  // only the busy three
  EXPECT_EQ(journal_.exited.load(), CQMTService::kWorkerCount);
  EXPECT_EQ(service_.PostJob(1, 9, 0), 0);  // a stopped service takes nothing
  EXPECT_EQ(service_.Stop(), 1);            // and stops once
}

TEST_F(QueuedWorkerServiceTest, APostThatFindsNoRecordFailsSoTheCallerKeepsItsJob) {
  // Allocating until new yields nullptr empties the record pool, so PostJob has nowhere to put the
  // message.
  std::vector<_QMT_MESSAGE*> all;
  while (auto* record = new _QMT_MESSAGE) all.push_back(record);
  EXPECT_EQ(service_.PostJob(1, 1, 0), 0);
  EXPECT_EQ(service_.Count(), 0u);  // nothing queued in its place
  delete all.back();
  all.pop_back();
  // Freeing one record is enough for the next post to succeed.
  EXPECT_EQ(service_.PostJob(1, 1, 0), 1);
  for (auto* record : all) delete record;
}

}  // namespace
