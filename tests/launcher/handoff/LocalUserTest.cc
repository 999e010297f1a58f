/*
 * Table-driven tests for two user checks: which local user a request is served for, given who sent
 * it and the launcher's own effective user, and who may answer a page. The expected results change
 * when the tests run as root.
 */
#include "launcher/handoff/LocalUser.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <optional>

namespace {

using User = std::optional<uid_t>;

TEST(LocalUserTest, RequestsAreServedForTheRequesterAsRootAndOnlyForOurselvesOtherwise) {
  const uid_t self = geteuid();
  // Only as root is a foreign uid served as itself; otherwise it is refused with no user.
  const bool root = self == 0;
  const struct {
    User requester;
    User served;
  } cases[] = {
      {std::nullopt, std::nullopt},
      {self, self},
      {0, self},  // root may act as anyone, so a user's launcher acts for it as for its own user
      {12345, root ? User(12345) : std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(UserServed(c.requester), c.served) << (c.requester ? static_cast<long>(*c.requester) : -1L);
  }
}

TEST(LocalUserTest, OnlyThePagesUserRootOrTheLaunchersUserMayAnswerAPage) {
  const uid_t self = geteuid();
  // other is picked to differ from self, so for self 12345 the users are other 12346 and page
  // 12347.
  const uid_t other = self == 12345 ? 12346 : 12345;
  const uid_t page = other + 1;
  const struct {
    User poster;
    User page;
    bool may;
  } cases[] = {
      {page, page, true}, {0, page, true},      {self, page, true},
      {other, page, false}, {std::nullopt, page, false}, {page, std::nullopt, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MayAnswerPage(c.poster, c.page), c.may)
        << (c.poster ? static_cast<long>(*c.poster) : -1L) << " -> " << (c.page ? static_cast<long>(*c.page) : -1L);
  }
}

}  // namespace
