/*
 * Copies one transfer descriptor into an FTP dialogue record and converts the account and the
 * names from UTF-8 to the ANSI code page.
 */
#include "foundation/ftp/TransferConnInfo.h"

#include "platform/AnsiCodec.h"

_FTP_CONN_INFO MakeFtpConnInfo(const _TRANSFER_DESC& desc, std::string_view tempPrefix) {
  platform::AnsiCodec& codec = platform::DefaultAnsiCodec();
  _FTP_CONN_INFO info;
  info.host = desc.serverAddress;
  info.port = desc.port;
  info.user = codec.FromUtf8(desc.user);
  info.password = codec.FromUtf8(desc.password);
  info.finalName = codec.FromUtf8(desc.remoteName);
  // The prefix "tmp", fileNo 42 and the name "a.zip" give "tmp42_a.zip".
  info.tempName = std::string(tempPrefix) + std::to_string(desc.fileNo) + "_" + info.finalName;
  info.fileSize = desc.fileSize;
  return info;
}
