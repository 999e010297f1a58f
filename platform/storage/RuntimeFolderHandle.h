// The private runtime folder held open by descriptor, so that window sockets and
// entries are made and reached inside the very folder that was checked (ours, 0700),
// whatever later happens to its path, and whatever the length of that path.
#pragma once

#include <sys/socket.h>
#include <sys/un.h>

#include <memory>
#include <string>

namespace platform {

class RuntimeFolderHandle {
 public:
  // The folder RuntimeFolder() names, made private when needed; opened again when
  // that setting changes. Null with *error when it is not a folder of ours.
  static std::shared_ptr<RuntimeFolderHandle> Current(std::string* error = nullptr);

  ~RuntimeFolderHandle();
  RuntimeFolderHandle(const RuntimeFolderHandle&) = delete;
  RuntimeFolderHandle& operator=(const RuntimeFolderHandle&) = delete;

  // An O_PATH descriptor of the folder, for the *at() calls.
  int Fd() const { return fd_; }
  const std::string& Path() const { return path_; }

  // The address of the socket file `name` in the folder, through this process's
  // descriptor of it (/proc/self/fd/N/name), which also lifts the 108-byte limit.
  sockaddr_un SocketAddress(const std::string& name, socklen_t* length) const;

 private:
  RuntimeFolderHandle(std::string path, int fd) : path_(std::move(path)), fd_(fd) {}

  std::string path_;
  int fd_;
};

}  // namespace platform
