/*
 * Provides named shared memory as files in the runtime folder. Each file has a 64-byte header (a
 * fixed magic, the data size, and the creating process's pid and start time) followed by the data.
 * Create and Open turn the name into a path, inspect what lies there without following links, and
 * map it. Create also sweeps files whose owner has ended and makes new files through a temporary
 * name and a no-replace rename. Only the creating object's destructor removes the file, and only
 * while its device and inode still match.
 */
#include "platform/storage/SharedMemory.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "platform/Folders.h"
#include "platform/storage/PrivateFiles.h"
#include "platform/processes/Process.h"

namespace platform {
namespace {

constexpr char kMagic[8] = {'V', 'C', 'S', 'H', 'M', '0', '1', '\0'};
constexpr std::string_view kFilePrefix = "shm.";
constexpr std::string_view kTempPrefix = "shm.tmp.";
// A 1 GiB cap, applied both to the size asked for and to the size read from a header.
constexpr size_t kMaxSize = size_t{1} << 30;

struct FileHeader {
  char magic[8];
  uint64_t dataSize;
  int64_t ownerPid;
  uint64_t ownerStartTime;
  uint8_t reserved[32];
};
// Data starts at offset 64 in every file, so changing this struct changes the file format.
static_assert(sizeof(FileHeader) == 64);

bool OwnerAlive(int64_t pid, uint64_t startTime) {
  // The pid is stored as int64, so values outside the positive pid_t range are treated as dead.
  if (pid <= 0 || pid > INT32_MAX) return false;
  const auto id = static_cast<pid_t>(pid);
  // The start time is matched as well, so a reused pid does not keep an ended owner's file alive.
  return ProcessStartTime(id) == startTime && IsProcessAlive(id);
}

enum class Found { kMissing, kLive, kStale, kBad };

// What lies at a memory file's path, opened without following links.
struct Inspection {
  Found found = Found::kMissing;
  int fd = -1;
  FileHeader header{};
  struct stat st {};
  std::string error;

  Inspection() = default;
  Inspection(const Inspection&) = delete;
  Inspection& operator=(const Inspection&) = delete;
  ~Inspection() {
    if (fd >= 0) close(fd);
  }
};

void Inspect(const std::string& path, int accessMode, Inspection& out) {
  // Create and Open pass O_RDWR; the sweep passes O_RDONLY, since it only reads headers.
  out.fd = open(path.c_str(), accessMode | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
  if (out.fd < 0) {
    if (errno == ENOENT) {
      out.found = Found::kMissing;
    } else {
      out.found = Found::kBad;
      // O_NOFOLLOW makes open fail with ELOOP on a symbolic link.
      FailErrno(&out.error, path + (errno == ELOOP ? " is a link" : " cannot be opened"));
    }
    return;
  }
  // Every early return from here on leaves kBad with out.error set.
  out.found = Found::kBad;
  if (!IsOwnedRegularFile(out.fd, &out.error) || fstat(out.fd, &out.st) != 0) {
    out.error = path + ": " + out.error;
    return;
  }
  const bool headerRead =
      pread(out.fd, &out.header, sizeof out.header, 0) == static_cast<ssize_t>(sizeof out.header);
  // The file must hold the header plus its declared size. Example: a dataSize of 4096 needs
  // st_size of at least 4160.
  if (!headerRead || std::memcmp(out.header.magic, kMagic, sizeof kMagic) != 0 ||
      out.header.dataSize > kMaxSize ||
      static_cast<uint64_t>(out.st.st_size) < sizeof(FileHeader) + out.header.dataSize) {
    out.error = path + " is not a shared memory file";
    return;
  }
  out.found = OwnerAlive(out.header.ownerPid, out.header.ownerStartTime) ? Found::kLive : Found::kStale;
}

// Removes `path` only when it is still the file that was inspected.
bool RemoveIfSame(const std::string& path, const struct stat& inspected) {
  struct stat now {};
  if (lstat(path.c_str(), &now) != 0) return false;
  // Comparing device and inode keeps a file that another process placed at the path after the
  // inspection.
  if (now.st_dev != inspected.st_dev || now.st_ino != inspected.st_ino) return false;
  return unlink(path.c_str()) == 0;
}

std::string FolderOf(const std::string& path) { return path.substr(0, path.rfind('/')); }

// Makes a complete memory file under a temporary name and moves it into place only
// if nothing is there, so a reader never meets a file without its header.
// Returns the open descriptor; -1 with `exists` set when another file got there first.
int MakeFresh(const std::string& path, size_t size, bool& exists, std::string* error) {
  // The counter keeps temporary names distinct within one process. The pid and start time keep
  // them distinct across processes and let SweepStale judge whether their maker still runs.
  static std::atomic<unsigned> counter{0};
  exists = false;
  const pid_t self = getpid();
  const uint64_t started = ProcessStartTime(self);
  const std::string temp = FolderOf(path) + "/" + std::string(kTempPrefix) + std::to_string(self) + "." +
                           std::to_string(started) + "." + std::to_string(counter++);
  const int fd = open(temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600);
  if (fd < 0) {
    FailErrno(error, "cannot make " + temp);
    return -1;
  }
  FileHeader header{};
  std::memcpy(header.magic, kMagic, sizeof kMagic);
  header.dataSize = size;
  header.ownerPid = self;
  header.ownerStartTime = started;
  // ftruncate leaves the data area zero-filled; the header is written over the first 64 bytes.
  bool ok = ftruncate(fd, static_cast<off_t>(sizeof header + size)) == 0 &&
            pwrite(fd, &header, sizeof header, 0) == static_cast<ssize_t>(sizeof header);
  if (!ok) FailErrno(error, "cannot size " + temp);
  // RENAME_NOREPLACE fails with EEXIST rather than overwrite a file another process placed
  // meanwhile. Create then loops and takes that file.
  if (ok && renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) != 0) {
    ok = false;
    if (errno == EEXIST) {
      exists = true;
    } else {
      FailErrno(error, "cannot place " + path);
    }
  }
  if (!ok) {
    unlink(temp.c_str());
    close(fd);
    return -1;
  }
  return fd;
}

char* MapFile(int fd, size_t size, std::string* error) {
  // Only the header plus the asked size is mapped; a larger existing file is mapped in part.
  void* base = mmap(nullptr, sizeof(FileHeader) + size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (base == MAP_FAILED) {
    FailErrno(error, "cannot map shared memory");
    return nullptr;
  }
  return static_cast<char*>(base);
}

// Returning std::nullptr_t lets callers write "return Refuse(...)" in functions returning
// unique_ptr.
std::nullptr_t Refuse(std::string* error, const std::string& text) {
  Fail(error, text);
  return nullptr;
}

bool AcceptableSize(size_t size, std::string* error) {
  if (size == 0 || size > kMaxSize) return Fail(error, "shared memory size out of range");
  return true;
}

}  // namespace

std::string SharedMemory::FilePath(const std::string& name) {
  std::string_view rest = name;
  std::string_view space = "local";
  // Examples: "Global\x" gives shm.global.x, "Local\x" and "x" give shm.local.x, "Other\x" is
  // rejected, and a second backslash is rejected.
  const size_t backslash = rest.find('\\');
  if (backslash != std::string_view::npos) {
    const std::string_view prefix = rest.substr(0, backslash);
    if (prefix == "Global") {
      space = "global";
    } else if (prefix != "Local") {
      return std::string();
    }
    rest.remove_prefix(backslash + 1);
  }
  if (!IsPlainFileName(rest) || rest.find('\\') != std::string_view::npos) return std::string();
  return RuntimeFolder() + "/" + std::string(kFilePrefix) + std::string(space) + "." + std::string(rest);
}

std::unique_ptr<SharedMemory> SharedMemory::Create(const std::string& name, size_t size, std::string* error) {
  const std::string path = FilePath(name);
  if (path.empty()) return Refuse(error, "bad shared memory name");
  if (!AcceptableSize(size, error)) return nullptr;
  if (!EnsurePrivateFolder(FolderOf(path), error)) return nullptr;
  SweepStale();
  // A few rounds: another process may make or remove the file between our steps.
  for (int round = 0; round < 4; ++round) {
    Inspection existing;
    Inspect(path, O_RDWR, existing);
    if (existing.found == Found::kBad) return Refuse(error, existing.error);
    // A stale file is removed and the round repeated; if the removal fails, the next round finds
    // it stale again.
    if (existing.found == Found::kStale) {
      RemoveIfSame(path, existing.st);
      continue;
    }
    if (existing.found == Found::kLive) {
      // A live file at least as large as asked is joined; only the asked size is mapped.
      if (existing.header.dataSize < size) return Refuse(error, path + " is smaller than asked");
      char* base = MapFile(existing.fd, size, error);
      if (!base) return nullptr;
      return std::unique_ptr<SharedMemory>(
          new SharedMemory(path, base, size, false, existing.st.st_dev, existing.st.st_ino));
    }
    bool exists = false;
    const int fd = MakeFresh(path, size, exists, error);
    // Another process placed the file first, so the next round inspects and joins it.
    if (fd < 0 && exists) continue;
    if (fd < 0) return nullptr;
    struct stat st {};
    // The device and inode are kept for the destructor's RemoveIfSame. The descriptor can be
    // closed because the mapping keeps the file open.
    fstat(fd, &st);
    char* base = MapFile(fd, size, error);
    close(fd);
    if (!base) {
      // The file just placed is removed when it cannot be mapped, so it is not left for others to
      // join.
      RemoveIfSame(path, st);
      return nullptr;
    }
    return std::unique_ptr<SharedMemory>(new SharedMemory(path, base, size, true, st.st_dev, st.st_ino));
  }
  // Reached only when all four rounds met a file that was stale or was being placed.
  return Refuse(error, path + " keeps changing");
}

std::unique_ptr<SharedMemory> SharedMemory::Open(const std::string& name, size_t size, std::string* error) {
  const std::string path = FilePath(name);
  if (path.empty()) return Refuse(error, "bad shared memory name");
  if (!AcceptableSize(size, error)) return nullptr;
  Inspection existing;
  Inspect(path, O_RDWR, existing);
  switch (existing.found) {
    case Found::kMissing:
      return Refuse(error, "no shared memory " + name);
    case Found::kStale:
      // Open removes the stale file but never creates one.
      RemoveIfSame(path, existing.st);
      return Refuse(error, "the creator of shared memory " + name + " has ended");
    case Found::kBad:
      return Refuse(error, existing.error);
    case Found::kLive:
      break;
  }
  if (existing.header.dataSize < size) return Refuse(error, path + " is smaller than asked");
  char* base = MapFile(existing.fd, size, error);
  if (!base) return nullptr;
  return std::unique_ptr<SharedMemory>(
      new SharedMemory(path, base, size, false, existing.st.st_dev, existing.st.st_ino));
}

size_t SharedMemory::SweepStale() {
  const std::string folder = RuntimeFolder();
  DIR* dir = opendir(folder.c_str());
  if (!dir) return 0;
  size_t removed = 0;
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name.rfind(kFilePrefix, 0) != 0) continue;
    const std::string path = folder + "/" + name;
    if (name.rfind(kTempPrefix, 0) == 0) {
      // shm.tmp.<pid>.<start time>.<n>
      char* end = nullptr;
      const long long pid = std::strtoll(name.c_str() + kTempPrefix.size(), &end, 10);
      // A temporary name with no "." after the pid gives start time 0.
      const unsigned long long started = (end && *end == '.') ? std::strtoull(end + 1, nullptr, 10) : 0;
      // Temporary files are judged only by the owner in their name, since they may not yet hold a
      // complete header.
      if (!OwnerAlive(pid, started) && unlink(path.c_str()) == 0) ++removed;
      continue;
    }
    Inspection existing;
    Inspect(path, O_RDONLY, existing);
    // Only files with a valid header whose owner has ended are removed; bad and live files stay.
    if (existing.found == Found::kStale && RemoveIfSame(path, existing.st)) ++removed;
  }
  closedir(dir);
  return removed;
}

SharedMemory::SharedMemory(std::string path, char* base, size_t size, bool creator, dev_t device, ino_t inode)
    : path_(std::move(path)),
      base_(base),
      size_(size),
      creator_(creator),
      objectPid_(getpid()),
      device_(device),
      inode_(inode) {}

SharedMemory::~SharedMemory() {
  // The length unmapped matches the length MapFile mapped: the header plus size_.
  munmap(base_, kHeaderSize + size_);
  // A forked child holds a copy of this object; only the creator removes the file.
  if (!creator_ || getpid() != objectPid_) return;
  struct stat st {};
  st.st_dev = device_;
  st.st_ino = inode_;
  // RemoveIfSame compares only st_dev and st_ino, so a stat with just those two fields set is
  // enough.
  RemoveIfSame(path_, st);
}

}  // namespace platform
