// Named shared memory between our processes, in place of the page-file backed
// mappings: "Global\name", "Local\name" (or a bare name, which is Local) is a file in
// the private runtime folder (a tmpfs), mapped shared by every process that names it.
//
// The file starts with a small header naming its creator (pid and start time), so
// memory left by a creator that was killed can be told from live memory and swept.
// The creator's object removes the file when destroyed; a mapping that is still open
// elsewhere stays valid.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <memory>
#include <string>

namespace platform {

class SharedMemory {
 public:
  // Makes the memory `name` with `size` bytes of zeros, or reuses the memory of that
  // name when its creator is alive (then it must hold at least `size` bytes, and this
  // object does not remove it). Memory whose creator has ended is replaced. Refuses a
  // link, a file of another user or anything that is not our memory file. Also sweeps
  // the files of ended creators. Null with *error on failure.
  static std::unique_ptr<SharedMemory> Create(const std::string& name, size_t size, std::string* error = nullptr);

  // Opens existing memory of at least `size` bytes by name; null with *error when
  // there is none, when its creator has ended, or when the file is not acceptable.
  static std::unique_ptr<SharedMemory> Open(const std::string& name, size_t size, std::string* error = nullptr);

  // Removes the memory files whose creator has ended (and the half-made files of
  // creators that ended while making one). Returns how many were removed.
  static size_t SweepStale();

  // The file that holds the memory `name`; empty for a name that is not accepted
  // (an empty name, an unknown "...\" prefix, "/", "\" or NUL inside, "." or "..").
  static std::string FilePath(const std::string& name);

  ~SharedMemory();
  SharedMemory(const SharedMemory&) = delete;
  SharedMemory& operator=(const SharedMemory&) = delete;

  void* Data() { return base_ + kHeaderSize; }
  size_t Size() const { return size_; }
  // Whether this object made the file (and so removes it when destroyed).
  bool IsCreator() const { return creator_; }

 private:
  static constexpr size_t kHeaderSize = 64;

  SharedMemory(std::string path, char* base, size_t size, bool creator, dev_t device, ino_t inode);

  std::string path_;
  char* base_;
  size_t size_;
  bool creator_;
  pid_t objectPid_;  // the process that made this object
  dev_t device_;
  ino_t inode_;
};

}  // namespace platform
