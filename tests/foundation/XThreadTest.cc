/*
 * Tests the thread, kernel object, lock and queued worker primitives. CXThread::Start takes a
 * handler object or a lambda and returns an owning pointer that is null on failure; waits take
 * milliseconds and give false on a timeout. RecordingWorker drives CQueuedWorker: a posted item
 * goes to the worker, which deletes it in Handle or in Discard, and Stop waits for the item in
 * hand and discards what is still queued.
 */
#include "foundation/XThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fcntl.h>
#include <unistd.h>

#include "foundation/QueuedWorker.h"
#include "foundation/XLock.h"

namespace {

// runs shows Run was called exactly once, and 7 is the exit code ExitCode must give back.
struct Body : CXThreadHandler {
  std::atomic<int> runs{0};
  uint32_t Run() override {
    ++runs;
    return 7;
  }
};

TEST(CXThreadTest, RunsTheHandlerBodyAndKeepsItsExitCode) {
  Body body;
  auto thread = CXThread::Start(&body);
  ASSERT_TRUE(thread);
  EXPECT_EQ(thread->Running(), 1);
  EXPECT_EQ(thread->Handler(), &body);
  EXPECT_TRUE(thread->WaitForEnd(5000));
  EXPECT_TRUE(thread->HasEnded());
  EXPECT_EQ(thread->ExitCode(), 7u);
  EXPECT_NE(thread->ThreadId(), 0u);
  EXPECT_EQ(body.runs.load(), 1);
}

TEST(CXThreadTest, DeletingALiveThreadLeavesItRunning) {
  std::atomic<bool> release{false};
  std::atomic<bool> finished{false};
  auto thread = CXThread::Start([&]() -> uint32_t {
    while (!release) std::this_thread::yield();
    finished = true;
    return 0;
  });
  ASSERT_TRUE(thread);
  // The lambda spins until release, so a 20 ms wait must time out.
  EXPECT_FALSE(thread->WaitForEnd(20));  // a timed wait times out while it runs
  // Destroys the CXThread object while its thread still runs; the loop below waits up to about 5 s
  // for the thread to finish on its own.
  thread.reset();
  release = true;
  for (int i = 0; i < 5000 && !finished; ++i) usleep(1000);
  EXPECT_TRUE(finished);
}

TEST(CXKernelObjectTest, ClosesItsDescriptorOnlyWhenItHasOne) {
  const int fd = open("/dev/null", O_RDONLY);
  ASSERT_GE(fd, 0);
  // The descriptor given to the constructor is closed by the destructor, so F_GETFD on it then
  // gives -1.
  delete new CXKernelObject(fd);
  EXPECT_EQ(fcntl(fd, F_GETFD), -1);  // closed
  delete new CXKernelObject();        // nothing to close, nothing happens
}

TEST(CXLockTest, IsReentrantForItsOwnerAndReportsHeld) {
  CXLock lock;
  EXPECT_EQ(lock.IsHeld(), 0);
  lock.Lock();
  // A second Lock by the owner does not block, and each Lock needs its own Unlock.
  lock.Lock();
  EXPECT_EQ(lock.IsHeld(), 1);
  std::atomic<bool> entered{false};
  std::thread other([&] {
    lock.Lock();
    entered = true;
    lock.Unlock();
  });
  // 20 ms gives the other thread time to reach Lock; entered still false shows it is waiting.
  usleep(20000);
  EXPECT_FALSE(entered);
  lock.Unlock();
  // Only after this second Unlock can the other thread take the lock.
  lock.Unlock();
  other.join();
  EXPECT_TRUE(entered);
}

// A worker that records what it handles, optionally blocking in its first item.
class RecordingWorker : public CQueuedWorker<int*> {
 public:
  ~RecordingWorker() override { Stop(); }
  std::vector<int> handled;  // read by the test only after Stop()
  std::atomic<size_t> handledCount{0};
  std::vector<int> discarded;
  // Set once the first Handle starts, so the test knows the worker is busy before it posts more.
  std::atomic<bool> inFirst{false};
  // True by default, so a worker the test does not hold back never blocks.
  std::atomic<bool> releaseFirst{true};
  std::function<void(int)> onHandle;

 protected:
  void Handle(int*& item) override {
    // handledCount is still 0 only while the first item is being handled.
    if (handledCount == 0) {
      inFirst = true;
      while (!releaseFirst) std::this_thread::yield();
    }
    handled.push_back(*item);
    ++handledCount;
    if (onHandle) onHandle(*item);
    delete item;
  }
  void Discard(int*& item) override {
    discarded.push_back(*item);
    delete item;
  }
};

TEST(CQueuedWorkerTest, PostsDuringHandlingRunInOrderAndStopDiscardsTheRest) {
  RecordingWorker worker;
  worker.releaseFirst = false;
  ASSERT_TRUE(worker.Post(new int(1)));
  while (!worker.inFirst) std::this_thread::yield();
  // Posted while item 1 blocks, so they queue up and must be handled in post order.
  for (int i = 2; i <= 4; ++i) ASSERT_TRUE(worker.Post(new int(i)));
  worker.releaseFirst = true;
  for (int i = 0; i < 5000 && worker.handledCount < 4; ++i) usleep(1000);
  worker.Stop();
  EXPECT_EQ(worker.handled, (std::vector<int>{1, 2, 3, 4}));

  // After the stop nothing is taken: the caller keeps its item.
  int* late = new int(5);
  // A Post after Stop gives false and leaves the item with the caller, hence the delete; the queue
  // was already empty, so nothing was discarded.
  EXPECT_FALSE(worker.Post(late));
  delete late;
  EXPECT_TRUE(worker.discarded.empty());
}

TEST(CQueuedWorkerTest, StopWaitsForTheCurrentItemAndDiscardsQueuedOnes) {
  RecordingWorker worker;
  worker.releaseFirst = false;
  worker.Post(new int(1));
  while (!worker.inFirst) std::this_thread::yield();
  worker.Post(new int(2));
  worker.Post(new int(3));
  std::thread releaser([&] {
    usleep(30000);
    worker.releaseFirst = true;
  });
  // Called while item 1 is blocked; the releaser frees it after about 30 ms.
  worker.Stop();  // returns only after item 1 finished
  releaser.join();
  EXPECT_EQ(worker.handled, (std::vector<int>{1}));
  EXPECT_EQ(worker.discarded, (std::vector<int>{2, 3}));
}

}  // namespace
