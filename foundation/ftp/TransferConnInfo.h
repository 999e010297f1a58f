// The FTP dialogue record of one transfer, made from its descriptor: the server, the
// storage account and the names, converted to the FTP code page.
#pragma once

#include <string_view>

#include "foundation/ftp/BoostFTP.h"
#include "foundation/ftp/TransferDesc.h"

// The temporary name is `tempPrefix` + file_no + "_" + the final (remote) name.
_FTP_CONN_INFO MakeFtpConnInfo(const _TRANSFER_DESC& desc, std::string_view tempPrefix);
