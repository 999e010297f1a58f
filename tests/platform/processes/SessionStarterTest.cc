/*
 * Tests for starting a program in users' login sessions and for building the command that runs it
 * as a session's user. ListedSessions stands in for the session source, returning a fixed list and
 * counting how often it is asked. Each started program is the SessionFolder's recorder script,
 * which writes its user id, arguments and environment to a file named after its own pid.
 * WaitForRecord parses that file back into a Record. Root-only tests check which sessions get a
 * start; the unprivileged test drops rights in a forked child, so the test process keeps its own.
 */
#include "platform/processes/SessionStarter.h"

#include <gtest/gtest.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <thread>

#include "platform/processes/Process.h"
#include "tests/platform/ForkedChild.h"
#include "tests/platform/TempFolderEnv.h"

namespace {

namespace fs = std::filesystem;
using platform::UserSession;

constexpr uid_t kNobody = 65534;
// Used only as the owner of a session that must be skipped for the user kNobody.
constexpr uid_t kOtherUser = 12345;

// Returns the same list, or nullopt, on every call; `asked` lets a test prove whether the starter
// consulted the source at all.
class ListedSessions : public platform::SessionSource {
 public:
  explicit ListedSessions(std::optional<std::vector<UserSession>> sessions) : sessions_(std::move(sessions)) {}
  std::optional<std::vector<UserSession>> Sessions() override {
    ++asked;
    return sessions_;
  }
  int asked = 0;

 private:
  std::optional<std::vector<UserSession>> sessions_;
};

// A temporary folder that the user nobody may enter and write: programs started
// for a session run as that user and leave their records here.
class SessionFolder : public testing_support::TempFolderEnv {
 public:
  SessionFolder() {
    // An empty root means the folder could not be made; each test asserts on that instead of
    // failing here.
    if (Root().empty()) return;
    // The recorder runs as nobody and must create its record files here.
    chmod(Root().c_str(), 0777);
    const std::string script = Recorder();
    // Records under its own pid (setpriv and env exec in place, so it is the pid
    // the start returned): user id, arguments, then its environment.
    std::ofstream(script) << "#!/bin/sh\n"
                          << "out=\"" << Root() << "/$$\"\n"
                          << "{ id -u; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; echo --env--; env; } > "
                          << "\"$out.part\"\n"
                          << "mv \"$out.part\" \"$out\"\n";
    chmod(script.c_str(), 0755);
  }
  std::string Recorder() const { return Root() + "/recorder"; }
};

struct Record {
  std::string uid;
  std::vector<std::string> arguments;
  std::set<std::string> environment;
};

// Polls up to 500 times 10 ms, about 5 s, for the record; returns nullopt if it never appears. The
// first line is the uid, lines up to the marker are arguments, and later lines are environment
// entries; duplicate entries collapse in the set.
std::optional<Record> WaitForRecord(const SessionFolder& folder, pid_t pid) {
  const std::string path = folder.Root() + "/" + std::to_string(pid);
  // Waiting for the name alone is enough, because the script writes to a .part file and renames it
  // only once it is complete.
  for (int i = 0; i < 500 && !fs::exists(path); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::ifstream in(path);
  if (!in) return std::nullopt;
  Record record;
  std::getline(in, record.uid);
  bool inEnvironment = false;
  for (std::string line; std::getline(in, line);) {
    if (line == "--env--") {
      inEnvironment = true;
    } else if (inEnvironment) {
      record.environment.insert(line);
    } else {
      record.arguments.push_back(line);
    }
  }
  // Lets the recorder finish so it does not outlive the test; the wait's result is not checked.
  platform::WaitForProcessEnd(pid, 5000);
  return record;
}

UserSession Session(std::string id, uid_t uid, bool active, std::string sessionClass, std::string type,
                    std::string display) {
  UserSession session;
  session.id = std::move(id);
  session.uid = uid;
  // The group id always mirrors the user id.
  session.gid = uid;
  session.active = active;
  session.sessionClass = std::move(sessionClass);
  session.type = std::move(type);
  session.display = std::move(display);
  return session;
}

bool HasEntryStartingWith(const std::set<std::string>& environment, const std::string& prefix) {
  for (const std::string& entry : environment)
    if (entry.rfind(prefix, 0) == 0) return true;
  return false;
}

TEST(SessionStarterTest, AsRootStartsOnceInEachActiveSessionOfTheUserAsThatUserWithItsEnvironment) {
  if (geteuid() != 0) GTEST_SKIP() << "switching users needs root";
  SessionFolder folder;
  ASSERT_FALSE(folder.Root().empty());
  // Only c1 and c5 are active user-class sessions owned by kNobody; c2 is inactive, c3 is a
  // greeter, and c4 and c6 belong to other users.
  ListedSessions source(std::vector<UserSession>{
      Session("c1", kNobody, true, "user", "x11", ":7"),
      Session("c2", kNobody, false, "user", "x11", ":8"),     // in the background of its seat
      Session("c3", kNobody, true, "greeter", "x11", ":9"),   // the login screen
      Session("c4", 0, true, "user", "tty", ""),              // root's own session
      Session("c5", kNobody, true, "user", "tty", ""),
      Session("c6", kOtherUser, true, "user", "x11", ":5"),  // someone else's
  });
  // Set only around the call: the first should reach the session, the second should not.
  setenv("VELLICORE_COMMON_APPDATA", "/srv/requests", 1);
  setenv("VELLICORE_TEST_LAUNCHER_ONLY", "secret", 1);
  const std::vector<std::string> argv = {folder.Recorder(), "bbs", "two words", "$(id)"};
  const std::vector<pid_t> started = platform::StartInUserSessions(argv, source, kNobody);
  unsetenv("VELLICORE_COMMON_APPDATA");
  unsetenv("VELLICORE_TEST_LAUNCHER_ONLY");

  ASSERT_EQ(started.size(), 2u) << "one start for each of the user's two active sessions";
  std::map<std::string, Record> byDisplay;
  for (pid_t pid : started) {
    const std::optional<Record> record = WaitForRecord(folder, pid);
    ASSERT_TRUE(record) << "no record from pid " << pid;
    EXPECT_EQ(record->uid, std::to_string(kNobody)) << "never as root";
    // argv[0] is the recorder itself; "$(id)" arriving unchanged shows that no shell expanded the
    // arguments.
    EXPECT_EQ(record->arguments, std::vector<std::string>(argv.begin() + 1, argv.end()));
    const std::set<std::string>& environment = record->environment;
    EXPECT_TRUE(environment.count("XDG_RUNTIME_DIR=/run/user/65534"));
    EXPECT_TRUE(environment.count("DBUS_SESSION_BUS_ADDRESS=unix:path=/run/user/65534/bus"));
    EXPECT_TRUE(environment.count("USER=nobody"));
    EXPECT_TRUE(environment.count("VELLICORE_COMMON_APPDATA=/srv/requests")) << "machine-wide folders pass";
    EXPECT_FALSE(HasEntryStartingWith(environment, "VELLICORE_RUNTIME_DIR=")) << "root's runtime folder leaked";
    EXPECT_FALSE(HasEntryStartingWith(environment, "VELLICORE_TEST_LAUNCHER_ONLY=")) << "our environment leaked";
    // Stays empty when no DISPLAY entry exists, so the text session is keyed under the empty
    // string.
    std::string display;
    for (const std::string& entry : environment)
      if (entry.rfind("DISPLAY=", 0) == 0) display = entry;
    byDisplay[display] = *record;
  }
  EXPECT_EQ(byDisplay.count("DISPLAY=:7"), 1u) << "the X11 session reaches its display";
  EXPECT_EQ(byDisplay.count(""), 1u) << "the text session gets no display";
}

TEST(SessionStarterTest, AsRootNothingStartsWhenTheSessionsCannotBeReadOrNoneIsActive) {
  if (geteuid() != 0) GTEST_SKIP() << "the session list is read by root only";
  SessionFolder folder;
  ASSERT_FALSE(folder.Root().empty());
  ListedSessions unreadable(std::nullopt);
  // A source that cannot be read is asked exactly once and yields no start.
  EXPECT_TRUE(platform::StartInUserSessions({folder.Recorder()}, unreadable, kNobody).empty());
  EXPECT_EQ(unreadable.asked, 1);
  ListedSessions idle(std::vector<UserSession>{Session("c1", kNobody, false, "user", "wayland", "")});
  EXPECT_TRUE(platform::StartInUserSessions({folder.Recorder()}, idle, kNobody).empty());
}

// Drops to the user nobody when we are root, so the unprivileged road runs either way.
bool BecomeUnprivileged() {
  // Not root means already unprivileged, so nothing is dropped.
  if (geteuid() != 0) return true;
  // Supplementary groups and the group must be dropped while still root; once the user id changes,
  // they can no longer be changed.
  return setgroups(0, nullptr) == 0 && setresgid(kNobody, kNobody, kNobody) == 0 &&
         setresuid(kNobody, kNobody, kNobody) == 0;
}

TEST(SessionStarterTest, NotRootStartsOnceAsOurselvesWithOurEnvironmentWithoutAskingForSessions) {
  SessionFolder folder;
  ASSERT_FALSE(folder.Root().empty());
  const uid_t expectedUid = geteuid() == 0 ? kNobody : geteuid();
  // Dropping rights in a fork leaves the test process itself privileged; each nonzero code names
  // one failed check.
  testing_support::ForkedChild child([&folder, expectedUid] {
    if (!BecomeUnprivileged()) return 10;
    setenv("VELLICORE_TEST_OWN_SETTING", "kept", 1);
    ListedSessions source(std::vector<UserSession>{Session("c1", expectedUid, true, "user", "x11", ":7")});
    const std::vector<pid_t> started = platform::StartInUserSessions({folder.Recorder(), "download"}, source, expectedUid);
    // Without root the starter must start exactly once and never ask the source for sessions.
    if (started.size() != 1 || source.asked != 0) return 11;
    const std::optional<Record> record = WaitForRecord(folder, started.front());
    if (!record) return 12;
    if (record->uid != std::to_string(expectedUid)) return 13;
    if (record->arguments != std::vector<std::string>{"download"}) return 14;
    if (!record->environment.count("VELLICORE_TEST_OWN_SETTING=kept")) return 15;
    return 0;
  });
  EXPECT_EQ(child.Wait(15000), 0) << "10 cannot drop rights, 11 not one start or the source was asked, "
                                     "12 no record, 13 wrong user, 14 wrong arguments, 15 environment not ours";
}

TEST(SessionStarterTest, NoStartForAnEmptyCommandOrAProgramNameThatReadsAsAnEnvironmentEntry) {
  const UserSession session = Session("c1", kNobody, true, "user", "x11", ":0");
  EXPECT_TRUE(platform::CommandAsSessionUser(session, {}).empty());
  EXPECT_TRUE(platform::CommandAsSessionUser(session, {""}).empty());
  // A program path containing '=' is refused, just like an empty command or program.
  EXPECT_TRUE(platform::CommandAsSessionUser(session, {"/opt/a=b/updater", "bbs"}).empty());
  ListedSessions source(std::vector<UserSession>{session});
  EXPECT_TRUE(platform::StartInUserSessions({}, source, kNobody).empty());

  // Of the extra entries, only the well-formed one should survive; "=bad" and "bad" must be
  // dropped.
  const std::vector<std::string> argv =
      platform::CommandAsSessionUser(session, {"/opt/vellicore/updater", "bbs"}, {"VELLICORE_X=1", "=bad", "bad"});
  // Guards the indexing below: the tail is the extra entry, then the program, then its argument.
  ASSERT_GE(argv.size(), 3u);
  EXPECT_EQ(argv[argv.size() - 3], "VELLICORE_X=1") << "entries come after the session's own, before the command";
  EXPECT_EQ(std::count(argv.begin(), argv.end(), "=bad") + std::count(argv.begin(), argv.end(), "bad"), 0);
  EXPECT_EQ(argv[argv.size() - 2], "/opt/vellicore/updater");
  EXPECT_EQ(argv.back(), "bbs");
}

}  // namespace
