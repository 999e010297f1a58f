#include "foundation/VMemPool.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

namespace {

struct Tiny : public CVMemPool<Tiny, 4> {
  int64_t value = 0;
};

struct Base : public CVMemPool<Base, 3, 64> {
  virtual ~Base() = default;
  char payload[16] = {};
};
struct Fits : public Base {
  char more[32] = {};
};
struct TooBig : public Base {
  char more[128] = {};
};

TEST(CBitSetTest, SizesBufferToMultipleOfFourAboveTheByteCount) {
  const struct {
    size_t bits;
    size_t bytes;
  } cases[] = {{0, 4}, {1, 4}, {24, 4}, {25, 8}, {32, 8}, {56, 8}, {57, 12}, {300000, 37504}};
  for (const auto& c : cases) EXPECT_EQ(CBitSet::ByteSize(c.bits), c.bytes) << c.bits;

  CBitSet set;
  uint8_t small[37500];
  EXPECT_EQ(set.Create(300000, small, sizeof small), 0);
  uint8_t exact[37504];
  ASSERT_EQ(set.Create(300000, exact, sizeof exact), 1);
  set.Set(299999);
  EXPECT_TRUE(set.Test(299999));
  EXPECT_EQ(exact[299999 / 8], 1u << (299999 % 8));
  set.Clear(299999);
  EXPECT_FALSE(set.Test(299999));

  CBitSet owned;
  ASSERT_EQ(owned.Create(10), 1);
  EXPECT_EQ(owned.SizeInBytes(), 4u);
}

// One test walks the whole life of a tiny pool, since its state is process-wide.
TEST(CVMemPoolTest, HandsOutSlotsInReturnOrderAndRejectsForeignPointers) {
  static bool walked = false;
  if (std::exchange(walked, true)) GTEST_SKIP() << "the pool's life is walked once per process (--gtest_repeat)";
  EXPECT_EQ(Tiny::Capacity(), 0u);  // nothing reserved before the first allocation

  std::vector<Tiny*> objects;
  for (int i = 0; i < 4; ++i) objects.push_back(new Tiny);
  for (Tiny* t : objects) ASSERT_NE(t, nullptr);
  EXPECT_EQ(Tiny::Capacity(), 4u);
  const auto stride = Tiny::ElementSize();
  for (int i = 1; i < 4; ++i) {
    EXPECT_EQ(reinterpret_cast<char*>(objects[i]) - reinterpret_cast<char*>(objects[0]),
              static_cast<ptrdiff_t>(i * stride));
  }
  EXPECT_EQ(Tiny::InUse(), 4u);

  // Exhausted: null at once, no growth.
  EXPECT_EQ(new Tiny, nullptr);

  // A freed slot is the next one handed out.
  Tiny* second = objects[1];
  delete second;
  EXPECT_FALSE(Tiny::IsPooled(second));
  Tiny* again = new Tiny;
  EXPECT_EQ(again, second);
  EXPECT_EQ(Tiny::InUse(), 4u);

  // Foreign pointers, pointers into a slot and the address past the end change nothing.
  int64_t onStack = 0;
  char* slot0 = reinterpret_cast<char*>(objects[0]);
  const void* notObjects[] = {nullptr, &onStack, slot0 + 8, slot0 + 4 * stride, slot0 - stride};
  for (const void* p : notObjects) {
    EXPECT_FALSE(Tiny::IsPooled(p));
    Tiny::Free(const_cast<void*>(p));
  }
  EXPECT_EQ(Tiny::InUse(), 4u);

  // A second free of the same slot is ignored: the count drops once.
  Tiny* last = objects[3];
  delete last;
  Tiny::Free(last);
  EXPECT_EQ(Tiny::InUse(), 3u);

  // Returned slots come back in the order they were returned.
  delete objects[0];
  Tiny* a = new Tiny;
  Tiny* b = new Tiny;
  EXPECT_EQ(a, last);
  EXPECT_EQ(b, objects[0]);
  delete a;
  delete b;
  delete again;
  delete objects[2];
  EXPECT_EQ(Tiny::InUse(), 0u);
}

TEST(CVMemPoolTest, SharedPoolRefusesATypeLargerThanItsSlot) {
  static_assert(sizeof(Fits) <= 64);
  EXPECT_EQ(Base::ElementSize(), 64u);
  Base* base = new Base;
  Base* fits = new Fits;
  ASSERT_NE(base, nullptr);
  ASSERT_NE(fits, nullptr);
  EXPECT_EQ(new TooBig, nullptr);  // would overrun its neighbour
  EXPECT_EQ(Base::InUse(), 2u);
  delete fits;  // through the base: the slot goes back
  delete base;
  EXPECT_EQ(Base::InUse(), 0u);
}

}  // namespace
