// Streams a whole file through CMD5::HashFd (the code FileHash uses, with no
// 10 MiB limit) and prints its hex digest, as md5sum would: "<digest>  <path>".
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "foundation/MD5.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FILE\n", argv[0]);
    return 2;
  }
  const int fd = open(argv[1], O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    std::fprintf(stderr, "%s: %s\n", argv[1], std::strerror(errno));
    return 1;
  }
  int error = 0;
  const std::string digest = CMD5::HashFd(fd, CMD5::kNoLimit, error);
  close(fd);
  if (error) {
    std::fprintf(stderr, "%s: %s\n", argv[1], std::strerror(error));
    return 1;
  }
  std::printf("%s  %s\n", digest.c_str(), argv[1]);
  return 0;
}
