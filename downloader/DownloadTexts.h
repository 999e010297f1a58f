// The texts the download client shows for a ticket the web API refused, for a file
// the content filter blocked, and for a list the web API refused.
#pragma once

#include <string>

// The notice of a refused download ticket by its err_code; a code outside 0..21
// reads as 0. Empty for the codes without a notice.
std::u16string DownloadErrorText(int code);

// The notice of a blocked file by the filter check's result code; empty for the
// codes without a notice (and for codes outside 0..6).
std::u16string BlockReasonText(int code);

// The message of a refused download list.
std::u16string ListRefusedText(int result);
