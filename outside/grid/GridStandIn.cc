// Stand-in of the grid-transfer library, so that the worker's library road runs with
// real bytes. The grid folder (VELLICORE_GRID_FOLDER) holds the files the "grid"
// can serve, named by their storage key. Without the folder, or without the file,
// the library cannot serve it and the worker falls back to FTP. With it, start
// answers -1 when the local file is already whole and 0 otherwise, and each poll
// copies one chunk into the local file: 1 first (preparing), then 2 (progress) and
// 3 (done), 4 on a read or write error. A "<key>.script" file (GridScript.h) plays
// given answers instead. Every call is appended to "<folder>/calls.log", so tests
// can see what the worker asked.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <string>

#include "outside/grid/GridScript.h"
#include "platform/Utf.h"
#include "worker/GridTransferApi.h"

#define GRID_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

constexpr int kCannotServe = -2;

std::string ToUtf8(const char16_t* text) { return text ? platform::Utf16ToUtf8(text) : std::string(); }

std::string GridFolder() {
  const char* folder = std::getenv("VELLICORE_GRID_FOLDER");
  return folder ? folder : "";
}

void Log(const std::string& line) {
  const std::string folder = GridFolder();
  if (folder.empty()) return;
  const int fd = open((folder + "/calls.log").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return;
  const std::string text = line + "\n";
  [[maybe_unused]] const ssize_t written = write(fd, text.data(), text.size());
  close(fd);
}

bool ReadText(const std::string& path, std::string& text) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  char buffer[4096];
  ssize_t got;
  while ((got = read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(got));
  close(fd);
  return true;
}

// A key names a file directly inside the grid folder.
bool IsPlainName(const std::string& key) {
  return !key.empty() && key != "." && key != ".." && key.find('/') == std::string::npos;
}

int64_t LocalSize(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) ? static_cast<int64_t>(st.st_size) : 0;
}

struct Transfer {
  bool active = false;
  GridScript script;
  size_t polls = 0;
  int source = -1;
  int target = -1;
  int64_t size = 0;
  int64_t done = 0;
  int64_t run = 0;

  void Close() {
    if (source >= 0) close(source);
    if (target >= 0) close(target);
    *this = Transfer();
  }
};

std::mutex mutex;
Transfer transfer;

int StartReal(const std::string& folder, const std::string& key, const std::string& localPath, int64_t fileSize) {
  const int source = open((folder + "/" + key).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (source < 0) return kCannotServe;
  struct stat st {};
  const int64_t local = LocalSize(localPath);
  if (fstat(source, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size != fileSize || local > fileSize) {
    close(source);
    return kCannotServe;
  }
  if (local == fileSize) {
    close(source);
    return kGridStartComplete;
  }
  const int target = open(localPath.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  if (target < 0) {
    close(source);
    return kCannotServe;
  }
  transfer.active = true;
  transfer.source = source;
  transfer.target = target;
  transfer.size = fileSize;
  transfer.done = local;
  return 0;
}

int PollScripted(int32_t* speed, int64_t* runBytes, int64_t* fileBytes) {
  const std::vector<int>& answers = transfer.script.polls;
  const int answer = answers.empty() ? kGridPollError : answers[std::min(transfer.polls, answers.size() - 1)];
  ++transfer.polls;
  *runBytes = *fileBytes = static_cast<int64_t>(transfer.polls) * 1024;
  *speed = 100;
  return answer;
}

int PollReal(int32_t* speed, int64_t* runBytes, int64_t* fileBytes) {
  if (transfer.polls++ == 0) return kGridPollConnecting;
  std::string buffer(static_cast<size_t>(std::min(transfer.script.chunk, transfer.size - transfer.done)), '\0');
  size_t moved = 0;
  while (moved < buffer.size()) {
    const ssize_t got = pread(transfer.source, buffer.data() + moved, buffer.size() - moved, transfer.done + moved);
    if (got <= 0) return kGridPollError;
    const ssize_t put = pwrite(transfer.target, buffer.data() + moved, static_cast<size_t>(got), transfer.done + moved);
    if (put != got) return kGridPollError;
    moved += static_cast<size_t>(got);
  }
  transfer.done += static_cast<int64_t>(moved);
  transfer.run += static_cast<int64_t>(moved);
  *runBytes = transfer.run;
  *fileBytes = transfer.done;
  *speed = static_cast<int32_t>(moved / 1024 * 2);  // one chunk per half second
  return transfer.done == transfer.size ? kGridPollDone : kGridPollProgress;
}

}  // namespace

GRID_EXPORT int TransferLibStart(const char16_t* serviceTag, const char16_t* gridAddress, const char16_t* storageKey,
                                 const char16_t* jobId, const char16_t* localPath, const char16_t* fileHash,
                                 uint32_t fileSizeLow, uint32_t fileSizeHigh, const char16_t* extra1,
                                 const char16_t* extra2, const char16_t* extra3) {
  std::lock_guard<std::mutex> guard(mutex);
  transfer.Close();
  const std::string key = ToUtf8(storageKey);
  const std::string path = ToUtf8(localPath);
  const int64_t size = static_cast<int64_t>((static_cast<uint64_t>(fileSizeHigh) << 32) | fileSizeLow);
  const std::string folder = GridFolder();
  int result = kCannotServe;
  if (!folder.empty() && IsPlainName(key)) {
    std::string text;
    if (ReadText(folder + "/" + key + ".script", text)) transfer.script = ParseGridScript(text);
    if (transfer.script.Played()) {
      result = transfer.script.start.value_or(0);
      transfer.active = result >= 0;
    } else {
      result = StartReal(folder, key, path, size);
    }
  }
  Log("start service=" + ToUtf8(serviceTag) + " address=" + ToUtf8(gridAddress) + " key=" + key +
      " job=" + ToUtf8(jobId) + " path=" + path + " hash=" + ToUtf8(fileHash) + " size=" + std::to_string(size) +
      " extra=" + ToUtf8(extra1) + "|" + ToUtf8(extra2) + "|" + ToUtf8(extra3) + " -> " + std::to_string(result));
  return result;
}

GRID_EXPORT int TransferLibPoll(int32_t* speed, int32_t* unused, int64_t* runBytes, int64_t* fileBytes) {
  std::lock_guard<std::mutex> guard(mutex);
  if (unused) *unused = 0;
  int result = kGridPollError;
  if (transfer.active && speed && runBytes && fileBytes) {
    result = transfer.script.Played() ? PollScripted(speed, runBytes, fileBytes) : PollReal(speed, runBytes, fileBytes);
  }
  Log("poll -> " + std::to_string(result));
  return result;
}

GRID_EXPORT int TransferLibEnd() {
  std::lock_guard<std::mutex> guard(mutex);
  transfer.Close();
  Log("end");
  return 0;
}
