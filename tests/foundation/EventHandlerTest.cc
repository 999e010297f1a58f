/*
 * Tests CEventHandler's queue through RecordingHandler, which records each OnEvent under a mutex
 * and each discarded event after Stop. The gate and inHandler atomics hold the handler thread
 * inside its first event, so a test can queue more posts while it is busy and know their order.
 * The tests cover posting order across threads, posting from inside OnEvent, a throwing event,
 * Stop discarding queued events, and refusal when the _QMT_MESSAGE record pool is empty.
 */
#include "foundation/EventHandler.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

struct Event {
  int type;
  intptr_t p1, p2;
  bool operator==(const Event&) const = default;
};

class RecordingHandler : public CEventHandler {
 public:
  // Stop runs here, before the derived members are destroyed, because OnEvent uses mutex_ and
  // handled_.
  ~RecordingHandler() override { Stop(); }

  std::vector<Event> Handled() {
    std::lock_guard<std::mutex> guard(mutex_);
    return handled_;
  }
  // This polls up to 5000 times at 1 ms, about 5 s, before giving up.
  bool WaitForCount(size_t n) {
    for (int i = 0; i < 5000; ++i) {
      if (Handled().size() >= n) return true;
      usleep(1000);
    }
    return false;
  }

  // While gate is false, the handler thread spins inside OnEvent after setting inHandler.
  std::atomic<bool> gate{true};
  std::atomic<bool> inHandler{false};
  std::vector<Event> discarded;  // read after Stop() only

 protected:
  void OnEvent(int type, intptr_t p1, intptr_t p2) override {
    inHandler = true;
    while (!gate) std::this_thread::yield();
    {
      std::lock_guard<std::mutex> guard(mutex_);
      handled_.push_back({type, p1, p2});
    }
    // The event is recorded before the throw, so type 99 still shows in Handled.
    if (type == 99) throw std::runtime_error("bad event");
    // The CLOSE posted here reuses p1 and lands behind whatever was already queued.
    if (type == NET_EVENT_CONNECT && p2 == 1) PostEvent(NET_EVENT_CLOSE, p1, 0);  // posts from inside
  }
  void OnDiscard(int type, intptr_t p1, intptr_t p2) override { discarded.push_back({type, p1, p2}); }

 private:
  std::mutex mutex_;
  std::vector<Event> handled_;
};

TEST(CEventHandlerTest, EventsFromSeveralThreadsAreHandledInPostingOrder) {
  RecordingHandler handler;
  handler.gate = false;
  handler.PostEvent(NET_EVENT_RECV, 0, 1);
  while (!handler.inHandler) std::this_thread::yield();
  // Three posts from three threads while the handler is busy, one after another.
  for (intptr_t i = 2; i <= 4; ++i) std::thread([&, i] { handler.PostEvent(NET_EVENT_RECV, 0, i); }).join();
  handler.gate = true;
  ASSERT_TRUE(handler.WaitForCount(4));
  const std::vector<Event> expected = {
      {NET_EVENT_RECV, 0, 1}, {NET_EVENT_RECV, 0, 2}, {NET_EVENT_RECV, 0, 3}, {NET_EVENT_RECV, 0, 4}};
  EXPECT_EQ(handler.Handled(), expected);
}

TEST(CEventHandlerTest, PostFromInsideOnEventAndAThrowingEventKeepTheLoopGoing) {
  RecordingHandler handler;
  // Held in the first event until every post of the test is queued, so the one
  // posted from inside comes last.
  handler.gate = false;
  handler.PostEvent(99, 0, 0);
  while (!handler.inHandler) std::this_thread::yield();
  handler.PostEvent(NET_EVENT_CONNECT, 7, 1);
  handler.PostEvent(NET_EVENT_RECV, 0, 5);
  handler.gate = true;
  ASSERT_TRUE(handler.WaitForCount(4));
  const std::vector<Event> expected = {
      {99, 0, 0}, {NET_EVENT_CONNECT, 7, 1}, {NET_EVENT_RECV, 0, 5}, {NET_EVENT_CLOSE, 7, 0}};
  EXPECT_EQ(handler.Handled(), expected);
}

TEST(CEventHandlerTest, StopDiscardsQueuedEventsAndRefusesLaterPosts) {
  RecordingHandler handler;
  handler.gate = false;
  handler.PostEvent(NET_EVENT_RECV, 0, 1);
  while (!handler.inHandler) std::this_thread::yield();
  handler.PostEvent(NET_EVENT_RECV, 0, 2);
  handler.PostEvent(NET_EVENT_CLOSE, 3, 0);
  // The gate opens 20 ms later from another thread, so Stop is called while an event is still
  // running. Expecting one handled event right after Stop relies on Stop waiting for it.
  std::thread([&] {
    usleep(20000);
    handler.gate = true;
  }).detach();
  handler.Stop();
  EXPECT_EQ(handler.Handled().size(), 1u);
  const std::vector<Event> discarded = {{NET_EVENT_RECV, 0, 2}, {NET_EVENT_CLOSE, 3, 0}};
  EXPECT_EQ(handler.discarded, discarded);
  EXPECT_FALSE(handler.PostEvent(NET_EVENT_RECV, 0, 9));  // the poster keeps what it attached
  // Every record taken by the discarded events has gone back to the pool.
  EXPECT_EQ(_QMT_MESSAGE::InUse(), 0u);
}

TEST(CEventHandlerTest, PostWithTheRecordPoolExhaustedIsRefusedUntilRecordsReturn) {
  RecordingHandler handler;
  std::vector<_QMT_MESSAGE*> hoard;
  while (_QMT_MESSAGE* m = new _QMT_MESSAGE) hoard.push_back(m);
  EXPECT_EQ(hoard.size(), _QMT_MESSAGE::kDefaultCapacity);
  EXPECT_FALSE(handler.PostEvent(NET_EVENT_RECV, 0, 1));
  // Returning one record lets the next post succeed.
  delete hoard.back();
  hoard.pop_back();
  EXPECT_TRUE(handler.PostEvent(NET_EVENT_RECV, 0, 2));
  ASSERT_TRUE(handler.WaitForCount(1));
  EXPECT_EQ(handler.Handled().front(), (Event{NET_EVENT_RECV, 0, 2}));
  // The hoard is freed so the pool is full again for later tests.
  for (auto* m : hoard) delete m;
}

}  // namespace
