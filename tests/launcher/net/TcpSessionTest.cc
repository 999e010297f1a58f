/*
 * Checks the pooled session type: which pointers count as live pooled sessions, that construction
 * fails once the pool is full, that the tick timer repeats while the handler returns nonzero, and
 * that a tick expiring after its session is deleted is not delivered to the next session in the
 * same slot. The fixture starts the service with one thread for its timers and routes callbacks to
 * its recorder through the global pointer. It keeps every session it creates so that TearDown can
 * delete the rest under the close lock before stopping the service.
 */
#include "launcher/net/TcpSession.h"

#include <memory>

#include "tests/launcher/net/IocpTestSupport.h"

namespace iocptest {
namespace {

// A started service (for its timer thread) with no listener.
class TcpSessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // g_recorder is set before the service starts and cleared only after Stop, so it points at
    // recorder_ for the whole time the timer thread runs.
    g_recorder = &recorder_;
    ASSERT_EQ(service_.Start("timers", 1), 1);
  }
  void TearDown() override {
    // Sessions are deleted before Stop, so none outlives the running service it was built on.
    DeleteAll();
    service_.Stop();
    g_recorder = nullptr;
  }
  EchoSession* New() {
    auto* session = new EchoSession(service_);
    // Construction yields null once the pool is full, so only real sessions are tracked for
    // deletion.
    if (session) made_.push_back(session);
    return session;
  }
  // Sessions are deleted under the close lock, as CloseSession deletes them.
  void Delete(EchoSession* session) {
    std::lock_guard<CXLock> guard(service_.CloseLock());
    std::erase(made_, session);
    delete session;
  }
  void DeleteAll() {
    std::lock_guard<CXLock> guard(service_.CloseLock());
    for (EchoSession* session : made_) delete session;
    made_.clear();
  }
  int Ticks(uint32_t serial) {
    // Ticks are recorded from the timer thread, hence the mutex; an unknown serial reads as 0
    // without inserting an entry.
    std::lock_guard<std::mutex> guard(recorder_.mutex);
    return recorder_.ticks.count(serial) ? recorder_.ticks[serial] : 0;
  }

  Recorder recorder_;
  TestServer service_;
  std::vector<EchoSession*> made_;
};

TEST_F(TcpSessionTest, IsNotPooledObjectKnowsLiveSessionsWithoutTouchingThem) {
  EchoSession* live = New();
  ASSERT_NE(live, nullptr);
  // The freed session's address is kept as a pointer to a slot that no longer holds a session.
  EchoSession* freed = New();
  Delete(freed);
  int onTheStack = 0;
  const struct {
    const char* name;
    const void* pointer;
    int notPooled;
  } cases[] = {
      {"null", nullptr, 1},
      {"not in the pool", &onTheStack, 1},
      {"inside a session", reinterpret_cast<const char*>(live) + 8, 1},
      {"a freed slot", freed, 1},
      {"a live session", live, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(IsNotPooledObject(c.pointer), c.notPooled) << c.name;
  // A live address alone is not enough: the serial must match too, so the same pointer with serial
  // + 1 is refused.
  EXPECT_TRUE(IsLiveSession(live, live->Serial()));
  EXPECT_FALSE(IsLiveSession(live, live->Serial() + 1));
}

TEST_F(TcpSessionTest, TheHundredFirstSessionIsRefusedUntilASlotIsFree) {
  for (uint32_t i = 0; i < kSessionPoolCapacity; ++i) ASSERT_NE(New(), nullptr) << i;
  // Built directly rather than through New, so the expected null is not tracked.
  EXPECT_EQ(new EchoSession(service_), nullptr);
  // Freeing one slot is enough for the next construction to succeed.
  Delete(made_.back());
  EXPECT_NE(New(), nullptr);
}

TEST_F(TcpSessionTest, TheTickRepeatsUntilOnTickReturnsZero) {
  // The handler keeps the timer going while fewer than three ticks are recorded and ends it
  // otherwise.
  recorder_.onTick = [this](EchoSession& session) { return Ticks(session.Serial()) < 3 ? 1 : 0; };
  EchoSession* session = New();
  session->StartTickTimer(10);
  ASSERT_TRUE(WaitFor([&] { return Ticks(session->Serial()) == 3; }));
  // The pause spans ten tick periods, long enough for a fourth tick to show up if the timer had
  // kept running.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(Ticks(session->Serial()), 3);
  EXPECT_FALSE(session->Timers().TickArmed());
}

TEST_F(TcpSessionTest, AnExpiryThatOutlivesItsSessionNeverReachesTheSlotsNextOccupant) {
  // Fill the pool so that the next session takes exactly the freed slot.
  for (uint32_t i = 0; i + 1 < kSessionPoolCapacity; ++i) ASSERT_NE(New(), nullptr);
  EchoSession* first = New();
  ASSERT_NE(first, nullptr);
  const uint32_t firstSerial = first->Serial();
  EchoSession* second = nullptr;
  {
    // The tick expires while the close lock is held here, so its handler waits
    // for the lock with a successful result in hand.
    std::lock_guard<CXLock> guard(service_.CloseLock());
    // With a 10 ms tick and a 200 ms sleep, the expiry happens well before the lock is released.
    first->StartTickTimer(10);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    Delete(first);
    second = New();
    // The equal addresses show that the second session took the first one's slot, so a stale
    // expiry matched by address alone would reach it.
    ASSERT_EQ(static_cast<void*>(second), static_cast<void*>(first));
    // A 60 s tick cannot expire during the test, so any tick recorded for second could only come
    // from the first session's expiry.
    second->StartTickTimer(60000);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(Ticks(second->Serial()), 0);
  EXPECT_EQ(Ticks(firstSerial), 0);
  EXPECT_TRUE(second->Timers().TickArmed());
}

}  // namespace
}  // namespace iocptest
