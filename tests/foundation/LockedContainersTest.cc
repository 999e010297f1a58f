/*
 * Exercises the locked container wrappers through their public calls. The deque's pop reports
 * success as a count and leaves the out argument alone when empty. Its Clear deletes pointer
 * elements, and pushes from eight threads all survive. The map's Find, Insert and Remove report
 * found or changed entries the same way, the form map orders and percent-encodes its fields, and
 * the vector's At returns an optional. Each test builds its container fresh, so no state passes
 * between tests.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "foundation/DequeEx.h"
#include "foundation/MapEx.h"
#include "foundation/VectorEx.h"

namespace {

TEST(CDequeExTest, PopFrontOnEmptyLeavesTheOutArgument) {
  CDequeEx<int> deque;
  int out = 42;
  // PopFront returns 0 here and 1 once an element was taken, as the later calls show, so a caller
  // must check the result before reading out.
  EXPECT_EQ(deque.PopFront(out), 0);
  EXPECT_EQ(out, 42);
  deque.PushBack(1);
  deque.PushBack(2);
  EXPECT_EQ(deque.SizeHint(), 2u);
  EXPECT_EQ(deque.PopFront(out), 1);
  EXPECT_EQ(out, 1);
  EXPECT_EQ(deque.PopFront(out), 1);
  EXPECT_EQ(out, 2);
  EXPECT_EQ(deque.SizeHint(), 0u);
}

TEST(CDequeExTest, ClearDeletesOwnedPointers) {
  struct Counted {
    int* deaths;
    ~Counted() { ++*deaths; }
  };
  int deaths = 0;
  CDequeEx<Counted*> deque;
  // The deque owns these pointers: Clear is expected to delete each of the three, and each
  // destructor bumps deaths once.
  for (int i = 0; i < 3; ++i) deque.PushBack(new Counted{&deaths});
  deque.Clear();
  EXPECT_EQ(deaths, 3);
  Counted* out = nullptr;
  EXPECT_EQ(deque.PopFront(out), 0);
}

TEST(CDequeExTest, ProducersOnManyThreadsLoseNothing) {
  CDequeEx<int> deque;
  std::vector<std::thread> producers;
  for (int t = 0; t < 8; ++t) {
    producers.emplace_back([&deque, t] {
      for (int i = 0; i < 1000; ++i) deque.PushBack(t * 1000 + i);
    });
  }
  for (auto& p : producers) p.join();
  // Thread t pushes t*1000 through t*1000+999, so the eight ranges cover 0..7999 exactly once and
  // can index seen directly; a lost or doubled push shows as a count other than 1.
  std::vector<int> seen(8000, 0);
  int v;
  while (deque.PopFront(v)) ++seen[v];
  for (int count : seen) ASSERT_EQ(count, 1);
}

TEST(CMapExTest, InsertFindRemove) {
  CMapEx<int, std::string> map;
  std::string out = "untouched";
  EXPECT_EQ(map.Find(1, out), 0);
  EXPECT_EQ(out, "untouched");
  EXPECT_EQ(map.Insert(1, "one"), 1);
  EXPECT_EQ(map.Insert(1, "uno"), 1);  // overwrites
  EXPECT_EQ(map.Find(1, out), 1);
  EXPECT_EQ(out, "uno");
  EXPECT_EQ(map.Remove(2), 0);
  EXPECT_EQ(map.Remove(1), 1);
  EXPECT_EQ(map.Size(), 0u);
}

TEST(CMapExFormTest, BuildsFieldsInKeyOrderEncoded) {
  const struct {
    std::vector<std::pair<std::string, std::string>> fields;
    std::string query;
  } cases[] = {
      {{}, ""},
      {{{"id", "alice"}, {"pwd", "secret"}, {"mode", "up"}, {"key", "abc"}}, "id=alice&key=abc&mode=up&pwd=secret"},
      {{{"a", "x"}, {"a", "y"}}, "a=y"},  // a name added again replaces its value
      {{{"q", "a b&c=d"}}, "q=a+b%26c%3Dd"},
      {{{"safe", "Az09-._*"}, {"path", "/x/y.txt"}}, "path=%2Fx%2Fy.txt&safe=Az09-._*"},
      {{{"ab", "1"}, {"a", "2"}, {"B", "3"}}, "B=3&a=2&ab=1"},  // byte order; a prefix first
  };
  for (const auto& c : cases) {
    CFormMap form;
    // In these cases BuildQuery sorts names by byte order, keeps the last value for a repeated
    // name, writes spaces as '+' and percent-encodes reserved bytes with upper-case hex.
    for (const auto& [name, value] : c.fields) form.Add(name, value);
    EXPECT_EQ(form.BuildQuery(), c.query);
  }
}

TEST(CMapExFormTest, WideFieldsAreSentInTheAnsiCodePage) {
  CFormMap form;
  form.AddW(u"title", u"\uD55C\uAE00 a");  // "한글" is C7 D1 B1 DB in CP949
  EXPECT_EQ(form.BuildQuery(), "title=%C7%D1%B1%DB+a");
}

TEST(CVectorExTest, AppendReadClear) {
  CVectorEx<int> vec;
  vec.PushBack(3);
  vec.PushBack(4);
  EXPECT_EQ(vec.Size(), 2u);
  EXPECT_EQ(vec.At(1).value_or(-1), 4);
  EXPECT_FALSE(vec.At(2).has_value());
  vec.Clear();
  EXPECT_EQ(vec.Size(), 0u);
}

}  // namespace
