#include "platform/processes/Process.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>

#include "platform/Folders.h"

extern char** environ;

namespace platform {
namespace {

// Children started by StartProcess, reaped one by one: waiting for any child
// (waitpid(-1)) would steal the exit status of children other code waits for.
std::mutex& ChildrenMutex() {
  static std::mutex mutex;
  return mutex;
}

std::set<pid_t>& Children() {
  static std::set<pid_t> children;
  return children;
}

void RememberChild(pid_t pid) {
  std::lock_guard<std::mutex> lock(ChildrenMutex());
  Children().insert(pid);
}

void ReapIfChild(pid_t pid) {
  std::lock_guard<std::mutex> lock(ChildrenMutex());
  if (Children().count(pid) == 0) return;
  int status = 0;
  const pid_t result = waitpid(pid, &status, WNOHANG);
  if (result == pid || (result < 0 && errno == ECHILD)) Children().erase(pid);
}

// Reaps a child whose end was already seen through its pidfd. The pidfd turns readable
// a moment before the child can be waited for, so this wait blocks, briefly.
void ReapEndedChild(pid_t pid) {
  std::lock_guard<std::mutex> lock(ChildrenMutex());
  if (Children().count(pid) == 0) return;
  int status = 0;
  pid_t result;
  do {
    result = waitpid(pid, &status, 0);
  } while (result < 0 && errno == EINTR);
  if (result == pid || (result < 0 && errno == ECHILD)) Children().erase(pid);
}

// Through syscall(): glibc 2.36's <sys/pidfd.h> declares these without C linkage.
int OpenPidfd(pid_t pid) { return static_cast<int>(syscall(SYS_pidfd_open, pid, 0)); }

bool KillThroughPidfd(int pidfd) { return syscall(SYS_pidfd_send_signal, pidfd, SIGKILL, nullptr, 0) == 0; }

std::string ReadSmallFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

struct ProcStat {
  char state = 0;
  uint64_t startTime = 0;
};

// The command name in /proc/PID/stat may hold spaces and ")", so fields are
// counted from the last ")".
bool ReadProcStat(pid_t pid, ProcStat& out) {
  const std::string text = ReadSmallFile("/proc/" + std::to_string(pid) + "/stat");
  const size_t close = text.rfind(')');
  if (close == std::string::npos) return false;
  std::istringstream fields(text.substr(close + 1));
  std::string field;
  for (int index = 3; fields >> field; ++index) {
    if (index == 3) out.state = field.empty() ? 0 : field[0];
    if (index == 22) {
      out.startTime = std::strtoull(field.c_str(), nullptr, 10);
      return true;
    }
  }
  return false;
}

std::string ExecutableOf(pid_t pid) {
  char buffer[PATH_MAX];
  const std::string link = "/proc/" + std::to_string(pid) + "/exe";
  const ssize_t n = readlink(link.c_str(), buffer, sizeof buffer - 1);
  if (n <= 0) return std::string();
  std::string path(buffer, static_cast<size_t>(n));
  static constexpr std::string_view kDeleted = " (deleted)";
  if (path.size() > kDeleted.size() && path.compare(path.size() - kDeleted.size(), kDeleted.size(), kDeleted) == 0) {
    path.resize(path.size() - kDeleted.size());
  }
  return path;
}

std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return std::string();
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string RealPath(const std::string& path) {
  char* resolved = realpath(path.c_str(), nullptr);
  if (!resolved) return path;
  std::string result(resolved);
  std::free(resolved);
  return result;
}

bool RunsSuiteExecutable(pid_t pid) {
  const std::string exe = ExecutableOf(pid);
  if (exe.empty()) return false;
  const std::string folder = FolderOf(exe);
  return folder == RealPath(ProgramFolder()) || folder == RealPath(ProgramFilesFolder());
}

// Waits for a pidfd to report the end of its process.
bool WaitForPidfd(int pidfd, uint32_t timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (true) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd entry{pidfd, POLLIN, 0};
    const int result = poll(&entry, 1, static_cast<int>(std::max<int64_t>(0, left.count())));
    if (result > 0) return true;
    if (result == 0) return false;
    if (errno != EINTR) return false;
  }
}

}  // namespace

pid_t StartProcess(const std::vector<std::string>& argv, std::string* error) {
  auto fail = [error](const std::string& text) {
    if (error) *error = text;
    return pid_t{-1};
  };
  if (argv.empty() || argv[0].empty()) return fail("no program to start");
  std::vector<char*> args;
  for (const auto& arg : argv) {
    if (arg.find('\0') != std::string::npos) return fail("an argument holds a NUL byte");
    args.push_back(const_cast<char*>(arg.c_str()));
  }
  args.push_back(nullptr);
  ReapChildren();

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attributes);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &all);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  pid_t pid = -1;
  const int result = posix_spawnp(&pid, args[0], &actions, &attributes, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (result != 0) return fail("cannot start " + argv[0] + ": " + std::strerror(result));
  RememberChild(pid);
  return pid;
}

std::vector<pid_t> FindProcessesByExecutable(const std::string& nameOrPath) {
  std::vector<pid_t> found;
  if (nameOrPath.empty()) return found;
  const bool wholePath = nameOrPath.find('/') != std::string::npos;
  const std::string resolved = wholePath ? RealPath(nameOrPath) : std::string();
  DIR* proc = opendir("/proc");
  if (!proc) return found;
  while (const dirent* entry = readdir(proc)) {
    const std::string_view name = entry->d_name;
    if (name.empty() || !std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; })) continue;
    const pid_t pid = static_cast<pid_t>(std::strtol(entry->d_name, nullptr, 10));
    const std::string exe = ExecutableOf(pid);
    if (exe.empty()) continue;
    const bool matches = wholePath ? (exe == nameOrPath || exe == resolved) : exe.substr(exe.rfind('/') + 1) == nameOrPath;
    if (matches) found.push_back(pid);
  }
  closedir(proc);
  std::sort(found.begin(), found.end());
  return found;
}

bool ProcessRunsAs(pid_t pid, uid_t user) {
  std::istringstream status(ReadSmallFile("/proc/" + std::to_string(pid) + "/status"));
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("Uid:", 0) != 0) continue;
    std::istringstream ids(line.substr(4));
    long long real = -1, effective = -1, saved = -1;
    ids >> real >> effective >> saved;
    return real == user && effective == user && saved == user;
  }
  return false;
}

bool EndProcess(pid_t pid, uint32_t waitMs) { return EndProcessOf(pid, geteuid(), waitMs); }

bool EndProcessOf(pid_t pid, uid_t owner, uint32_t waitMs) {
  if (pid <= 0 || pid == getpid()) return false;
  if (owner != geteuid() && geteuid() != 0) return false;
  ReapIfChild(pid);
  const int pidfd = OpenPidfd(pid);
  if (pidfd < 0) return false;
  // The checks read /proc by pid; the kill goes through the pidfd and fails when the
  // checked process has ended meanwhile, so a reused pid is never killed.
  bool ended = false;
  if (IsProcessAlive(pid) && ProcessRunsAs(pid, owner) && RunsSuiteExecutable(pid) &&
      KillThroughPidfd(pidfd)) {
    ended = WaitForPidfd(pidfd, waitMs);
  }
  close(pidfd);
  ended ? ReapEndedChild(pid) : ReapIfChild(pid);
  return ended;
}

bool IsProcessAlive(pid_t pid) {
  if (pid <= 0) return false;
  // The state is read before any reap: a child that died between a reap and the read
  // would count as ended and be left a zombie.
  ProcStat stat;
  if (!ReadProcStat(pid, stat)) {
    ReapIfChild(pid);  // reaped by other code: forgotten here
    return false;
  }
  if (stat.state != 'Z' && stat.state != 'X') return true;
  // A zombie main thread may still have threads running, or leaving after a kill; the
  // process has ended, and can be reaped, once its pidfd turns readable.
  const int pidfd = OpenPidfd(pid);
  if (pidfd < 0) {
    ReapIfChild(pid);
    return false;
  }
  const bool ended = WaitForPidfd(pidfd, 0);
  close(pidfd);
  if (ended) ReapEndedChild(pid);
  return !ended;
}

void ReapChildren() {
  std::lock_guard<std::mutex> lock(ChildrenMutex());
  for (auto it = Children().begin(); it != Children().end();) {
    int status = 0;
    const pid_t result = waitpid(*it, &status, WNOHANG);
    if (result == *it || (result < 0 && errno == ECHILD)) {
      it = Children().erase(it);
    } else {
      ++it;
    }
  }
}

bool WaitForProcessEnd(pid_t pid, uint32_t timeoutMs) {
  if (!IsProcessAlive(pid)) return true;
  const int pidfd = OpenPidfd(pid);
  if (pidfd < 0) {
    const bool gone = errno == ESRCH;
    ReapIfChild(pid);
    return gone;
  }
  const bool ended = WaitForPidfd(pidfd, timeoutMs);
  close(pidfd);
  ended ? ReapEndedChild(pid) : ReapIfChild(pid);
  return ended;
}

uint64_t ProcessStartTime(pid_t pid) {
  if (pid <= 0) return 0;
  ProcStat stat;
  return ReadProcStat(pid, stat) ? stat.startTime : 0;
}

}  // namespace platform
