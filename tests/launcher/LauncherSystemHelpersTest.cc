/*
 * Tests the launcher's system helpers on the real host: file extensions and media types, the
 * argument vector that opens a file with the desktop opener, running that command as a desktop
 * session's user, starting and finding processes, free space, picking the adapter whose hardware
 * address makes the machine's id, GUID text and decimal formatting. Tests that open a file set
 * VELLICORE_OPENER to a shell script in a temporary folder. The script records its user id,
 * arguments and environment in a file that appears only when complete, and WaitForFile polls for
 * it. Tests that need root, or a host name that resolves, skip otherwise.
 */
#include "launcher/LauncherSystemHelpers.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <net/if_arp.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "launcher/handoff/DesktopSession.h"
#include "platform/processes/Process.h"
#include "tests/platform/TempFolderEnv.h"

namespace {

namespace fs = std::filesystem;

// A fresh folder that other users may enter (the opener may run as another user).
class SharedTempFolder : public testing_support::TempFolderEnv {
 public:
  SharedTempFolder() {
    // The folder is opened to everyone so that a command run as another user can write its record
    // there; when creating it failed, Root is empty and the tests assert on that.
    if (!Root().empty()) chmod(Root().c_str(), 0777);
  }
  const std::string& Path() const { return Root(); }
};

// Lines come back without their newline; a file that cannot be opened gives an empty vector.
std::vector<std::string> ReadLines(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// A stand-in opener that records its user id, its arguments one a line, then
// "--env--" and its environment.
std::string WriteRecordingOpener(const std::string& folder, const std::string& record) {
  // The record is first written to a ".part" file and then renamed, so WaitForFile never sees a
  // half-written record.
  const std::string script = folder + "/opener";
  std::ofstream(script) << "#!/bin/sh\n"
                        << "{ id -u; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; echo --env--; env; } > '"
                        << record << ".part'\n"
                        << "mv '" << record << ".part' '" << record << "'\n";
  chmod(script.c_str(), 0755);
  return script;
}

// Polls 500 times at 10 ms, about five seconds in all.
bool WaitForFile(const std::string& path) {
  for (int i = 0; i < 500; ++i) {
    if (fs::exists(path)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// Only the last path component counts, and the extension is what follows its last dot: "name."
// gives an empty extension, ".hidden" gives "hidden".
TEST(GetPathExtensionTest, TakesTheFileNamesLastExtension) {
  const std::pair<const char*, const char*> cases[] = {
      {"/home/u/Download/movie.mkv", "mkv"},
      {"/home/u/archive.tar.gz", "gz"},
      {"/home/u/my.folder/readme", ""},  // a dot in a folder name does not count
      {"/home/u/name.", ""},
      {"/home/u/.hidden", "hidden"},
      {"movie.AVI", "AVI"},
      {"", ""},
  };
  for (const auto& [path, extension] : cases) EXPECT_EQ(GetPathExtension(path), extension) << path;
}

// An extension must equal a listed entry as a whole, ignoring case; a file named only ".mov" still
// counts.
TEST(IsMediaFileExtensionTest, MatchesTheFileNamesExtensionInAnyCase) {
  const std::pair<const char*, bool> cases[] = {
      {"/home/u/Movie.MKV", true},
      {"/home/u/clip.dmskm", true},
      {"/home/u/clip.3gp", true},
      {"/home/u/.mov", true},
      {"/home/u/song.mp3", false},
      {"/home/u/clip.mp", false},     // a prefix of an entry
      {"/home/u/clip.mp40", false},   // an entry followed by more
      {"/home/u/clip.mp4.txt", false},
      {"/home/u/films.avi/readme", false},
      {"/home/u/noextension", false},
      {"", false},
  };
  for (const auto& [path, media] : cases) EXPECT_EQ(IsMediaFileExtension(path), media) << path;
}

TEST(OpenerCommandTest, HandsAnAbsolutePathOverAsOneArgumentAndRefusesTheRest) {
  // Without the variable the default opener, xdg-open, is used.
  unsetenv("VELLICORE_OPENER");
  // The path is full of shell syntax; it must come back as one unchanged vector element, so no
  // shell ever parses it.
  const std::string awkward = "/home/u/My Movies/a 'b' \"c\" $(touch x); rm -rf ~ &.mkv";
  EXPECT_EQ(OpenerCommand(awkward), (std::vector<std::string>{"xdg-open", awkward}));

  const char* refused[] = {
      "Download/movie.mkv",        // relative
      "-movie.mkv",                // would be an option of the opener
      "--manual.mkv",
      "https://example.com/a.mkv",  // would be opened as a URL
      "/home/u/movie",             // no extension to find a program by
      "",
  };
  for (const char* path : refused) EXPECT_TRUE(OpenerCommand(path).empty()) << path;

  // The variable replaces the opener program but not the path argument; it is removed again so
  // that later tests get the default.
  setenv("VELLICORE_OPENER", "/opt/test/opener", 1);
  EXPECT_EQ(OpenerCommand("/a.mkv"), (std::vector<std::string>{"/opt/test/opener", "/a.mkv"}));
  unsetenv("VELLICORE_OPENER");
}

TEST(DesktopSessionTest, TheCommandRunsAsTheSessionUserWithItsEnvironmentOnly) {
  if (geteuid() != 0) GTEST_SKIP() << "switching users needs root";
  SharedTempFolder temp;
  ASSERT_FALSE(temp.Path().empty());
  const std::string record = temp.Path() + "/record";
  const std::string opener = WriteRecordingOpener(temp.Path(), record);
  const std::string path = temp.Path() + "/My Movie; $(id) 'x'.mkv";

  DesktopSession session;
  session.uid = 65534;  // nobody
  session.gid = 65534;
  session.type = "x11";
  session.display = ":5";
  // Set in the launcher's own environment so the test can show it does not reach the command run
  // for the session user.
  setenv("VELLICORE_TEST_LAUNCHER_ONLY", "secret", 1);
  pid_t pid = 0;
  ASSERT_TRUE(RunProgram(CommandAsSessionUser(session, {opener, path}), &pid));
  // The record appears before the process is reaped, so WaitForProcessEnd is called only after it
  // exists.
  ASSERT_TRUE(WaitForFile(record));
  EXPECT_TRUE(platform::WaitForProcessEnd(pid, 5000));
  unsetenv("VELLICORE_TEST_LAUNCHER_ONLY");

  const std::vector<std::string> lines = ReadLines(record);
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[0], "65534");
  EXPECT_EQ(lines[1], path) << "the path arrives as one argument, unchanged";
  EXPECT_EQ(lines[2], "--env--");
  // Every line after "--env--" is one NAME=value entry of the command's environment.
  const std::set<std::string> environment(lines.begin() + 3, lines.end());
  // The runtime folder and the bus address are both built from the session's uid, here
  // /run/user/65534.
  EXPECT_TRUE(environment.count("XDG_RUNTIME_DIR=/run/user/65534"));
  EXPECT_TRUE(environment.count("DBUS_SESSION_BUS_ADDRESS=unix:path=/run/user/65534/bus"));
  EXPECT_TRUE(environment.count("DISPLAY=:5"));
  EXPECT_TRUE(environment.count("USER=nobody"));
  EXPECT_FALSE(environment.count("VELLICORE_TEST_LAUNCHER_ONLY=secret")) << "the launcher's environment leaked";
}

// No display is set on a Wayland session: the command must carry WAYLAND_DISPLAY=wayland-0, carry
// no DISPLAY entry, and end with the wrapped command's own arguments.
TEST(DesktopSessionTest, AWaylandSessionGetsItsDisplaySocket) {
  DesktopSession session;
  session.uid = 1000;
  session.gid = 1000;
  session.type = "wayland";
  const std::vector<std::string> argv = CommandAsSessionUser(session, {"xdg-open", "/a.mkv"});
  EXPECT_NE(std::find(argv.begin(), argv.end(), "WAYLAND_DISPLAY=wayland-0"), argv.end());
  EXPECT_EQ(std::find_if(argv.begin(), argv.end(), [](const std::string& a) { return a.starts_with("DISPLAY="); }),
            argv.end());
  ASSERT_GE(argv.size(), 2u);
  EXPECT_EQ(argv[argv.size() - 2], "xdg-open");
  EXPECT_EQ(argv.back(), "/a.mkv");
}

TEST(OpenWithAssociatedProgramTest, OpensAsOurselvesOrAsTheSessionUserButNeverAsRoot) {
  SharedTempFolder temp;
  ASSERT_FALSE(temp.Path().empty());
  const std::string record = temp.Path() + "/record";
  setenv("VELLICORE_OPENER", WriteRecordingOpener(temp.Path(), record).c_str(), 1);
  const std::string movie = temp.Path() + "/clip.mkv";

  // A relative path is refused whoever the caller is.
  EXPECT_FALSE(OpenWithAssociatedProgram("clip.mkv", geteuid())) << "a relative path";
  // Which branch runs depends on the caller: a user other than root opens the file as itself, so
  // the record's first line is its own uid.
  if (geteuid() != 0) {
    ASSERT_TRUE(OpenWithAssociatedProgram(movie, geteuid()));
    ASSERT_TRUE(WaitForFile(record));
    const std::vector<std::string> lines = ReadLines(record);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], std::to_string(geteuid()));
    EXPECT_EQ(lines[1], movie);
  } else if (!ForegroundDesktopSession()) {
    // As root with no desktop session in the foreground, the open is refused, and 200 ms later the
    // opener has still written no record.
    EXPECT_FALSE(OpenWithAssociatedProgram(movie, geteuid())) << "root with nobody at the desktop";
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(fs::exists(record)) << "the opener ran as root";
  } else {
    unsetenv("VELLICORE_OPENER");
    GTEST_SKIP() << "a desktop session is in the foreground; the run as its user is tested above";
  }
  unsetenv("VELLICORE_OPENER");
}

TEST(RunProgramTest, StartsFromAnArgumentVectorAndReportsFailure) {
  pid_t pid = -7;
  // An empty vector, an empty program name and a missing program all fail and leave pid at its -7
  // sentinel; a bare name such as "true" starts.
  EXPECT_FALSE(RunProgram({}, &pid));
  EXPECT_FALSE(RunProgram({""}, &pid));
  EXPECT_FALSE(RunProgram({"/nonexistent/vellicore-no-such-program"}, &pid));
  EXPECT_EQ(pid, -7) << "no id for a program that did not start";

  ASSERT_TRUE(RunProgram({"true"}, &pid));
  EXPECT_GT(pid, 0);
  EXPECT_TRUE(platform::WaitForProcessEnd(pid, 5000));
}

TEST(FindProcessByNameTest, MatchesTheWholeExecutableNameExactly) {
  SharedTempFolder temp;
  ASSERT_FALSE(temp.Path().empty());
  // Longer than the 15 characters of the kernel's command name.
  const std::string name = "vellicoreDownloaderTest";
  const std::string program = temp.Path() + "/" + name;
  // A copy of sleep under a name longer than 15 characters, so the match cannot rely on the
  // kernel's shortened command name.
  fs::copy_file("/bin/sleep", program);
  chmod(program.c_str(), 0755);

  pid_t pid = 0;
  ASSERT_TRUE(RunProgram({program, "30"}, &pid));
  // Polls up to 200 times at 10 ms until the new process can be found by name.
  for (int i = 0; i < 200 && FindProcessByName(name) == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));

  EXPECT_EQ(FindProcessByName(name), pid);
  EXPECT_EQ(FindProcessByName(program), pid) << "by full path";
  EXPECT_EQ(FindProcessByName("vellicoredownloadertest"), 0) << "case matters";
  EXPECT_EQ(FindProcessByName("vellicoreDownloader"), 0) << "a prefix is not the name";
  EXPECT_EQ(FindProcessByName(temp.Path() + "/other/" + name), 0) << "another path";
  EXPECT_EQ(FindProcessByName(""), 0);

  kill(pid, SIGKILL);
  EXPECT_TRUE(platform::WaitForProcessEnd(pid, 5000));
  // Once the process is killed and reaped, the name is no longer found.
  EXPECT_EQ(FindProcessByName(name), 0);
}

TEST(DriveTest, ListsFolderMountPointsWithTheirFreeSpace) {
  const std::vector<std::string> drives = ListLocalDrives();
  for (const std::string& drive : drives) EXPECT_TRUE(fs::is_directory(drive)) << drive;

  SharedTempFolder temp;
  ASSERT_FALSE(temp.Path().empty());
  struct statvfs figures {};
  ASSERT_EQ(statvfs(temp.Path().c_str(), &figures), 0);
  const uint64_t free = QueryDriveFreeBytes(temp.Path() + "/");
  // f_bavail excludes blocks reserved for root, so a figure that counts them is at least f_bavail
  // times f_frsize.
  EXPECT_GE(free, static_cast<uint64_t>(figures.f_bavail) * figures.f_frsize) << "reserved blocks count";
  // A missing folder and an empty path both give 0.
  EXPECT_EQ(QueryDriveFreeBytes(temp.Path() + "/missing/folder"), 0u);
  EXPECT_EQ(QueryDriveFreeBytes(""), 0u);
}

TEST(AdapterAddressTest, TheLauncherTakesTheFirstQualifyingAdapter) {
  const std::vector<NetworkAdapter> adapters = {
      {.name = "lo", .type = ARPHRD_LOOPBACK, .address = {0, 0, 0, 0, 0, 0}, .isVirtual = true, .ipv4 = {"127.0.0.1"}},
      {.name = "enp0s1", .type = ARPHRD_ETHER, .address = {0x02, 0, 0, 0, 0, 0x01}, .ipv4 = {}},  // no IPv4 address
      {.name = "docker0", .type = ARPHRD_ETHER, .address = {0x02, 0x42, 0xac, 0x11, 0, 0x01}, .isVirtual = true,
       .ipv4 = {"172.17.0.1"}},
      {.name = "eth0", .type = ARPHRD_ETHER, .address = {0x00, 0x1a, 0x2b, 0xfc, 0xfd, 0xfe}, .ipv4 = {"192.168.0.7"}},
      {.name = "wlan0", .type = ARPHRD_ETHER, .address = {0x10, 0x20, 0x30, 0x40, 0x50, 0x60}, .ipv4 = {"10.0.0.9"}},
  };
  // lo is loopback and virtual, enp0s1 has no IPv4 address and docker0 is virtual, so eth0 is the
  // first that qualifies even though wlan0 qualifies too.
  ASSERT_EQ(FirstQualifyingAdapter(adapters), &adapters[3]);

  std::string text = "before";
  EXPECT_TRUE(GetAdapterMacText(text, adapters));
  // The text is eth0's six bytes as upper-case hex with no separators.
  EXPECT_EQ(text, "001A2BFCFDFE");
  std::string uid = "before";
  // The id is the same bytes in lower case, and the return value is their sum: 0 + 26 + 43 + 252 +
  // 253 + 254 = 828.
  EXPECT_EQ(GetAdapterMacUid(uid, adapters), 0x00 + 0x1a + 0x2b + 0xfc + 0xfd + 0xfe);
  EXPECT_EQ(uid, "001a2bfcfdfe");

  // With only the first three adapters none qualifies: the calls give false and 0 and leave both
  // strings as they were.
  const std::vector<NetworkAdapter> none(adapters.begin(), adapters.begin() + 3);
  text = "before";
  uid = "before";
  EXPECT_FALSE(GetAdapterMacText(text, none));
  EXPECT_EQ(GetAdapterMacUid(uid, none), 0);
  EXPECT_EQ(text, "before");
  EXPECT_EQ(uid, "before");
}

TEST(NewGuidTextTest, IsARandomGuidInRegistryForm) {
  // Upper-case hex in braces, with version nibble 4 and a variant nibble of 8, 9, A or B.
  const std::regex form("\\{[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}\\}");
  std::set<std::string> seen;
  for (int i = 0; i < 100; ++i) {
    const std::string guid = NewGuidText();
    EXPECT_TRUE(std::regex_match(guid, form)) << guid;
    seen.insert(guid);
  }
  // All 100 values are distinct.
  EXPECT_EQ(seen.size(), 100u);
}

TEST(GetLocalIPv4TextTest, TheTextAndTheReturnedAddressAgree) {
  std::string text = "unchanged";
  const uint32_t address = GetLocalIPv4Text(text);
  if (address == 0) {
    EXPECT_EQ(text, "unchanged");
    GTEST_SKIP() << "the host name does not resolve here";
  }
  in_addr parsed{};
  ASSERT_EQ(inet_pton(AF_INET, text.c_str(), &parsed), 1) << text;
  // The returned address is in network byte order, the same as in_addr's s_addr.
  EXPECT_EQ(parsed.s_addr, address);
}

TEST(Int64ToStringTest, WritesEveryValueInDecimal) {
  EXPECT_EQ(Int64ToString(0), "0");
  EXPECT_EQ(Int64ToString(10485759), "10485759");
  EXPECT_EQ(Int64ToString(-1), "-1");
  EXPECT_EQ(Int64ToString(INT64_MAX), "9223372036854775807");
  // The most negative value has no positive counterpart in int64, so it is checked on its own.
  EXPECT_EQ(Int64ToString(INT64_MIN), "-9223372036854775808");
}

}  // namespace
