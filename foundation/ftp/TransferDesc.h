// What one FTP transfer of a file needs and how far it has come: the upload engine
// and the download worker hand it to their FTP sessions. Texts are UTF-8; they are
// converted to the FTP code page only where a command is built.
#pragma once

#include <cstdint>
#include <string>

struct _TRANSFER_DESC {
  int64_t fileNo = 0;
  std::string localPath;
  std::string remoteName;
  std::string serverAddress;  // IPv4 text
  std::string user;
  std::string password;
  int32_t port = 0;
  int64_t fileSize = 0;
  // The offset this transfer starts from.
  int64_t position = 0;
  // Bytes moved so far, counted from 0 of the file: starts equal to `position`.
  int64_t sentCounter = 0;

  // Zero numbers, empty texts.
  void Reset() { *this = _TRANSFER_DESC(); }
  void CopyFrom(const _TRANSFER_DESC& other) { *this = other; }
  // Frees the texts; the password's bytes are overwritten first.
  void Release();
};
