// The three operations the worker imports from the grid-transfer library, which
// fetches a file from the grid service of the storage server. C calling convention,
// UTF-16 texts. The worker relies on nothing but the results listed here.
#pragma once

#include <cstdint>

extern "C" {

// Starts fetching a file. Results: kGridStartComplete, below it the library cannot
// serve the file, 0 or more a transfer has started.
typedef int (*GridTransferStartFn)(const char16_t* serviceTag, const char16_t* gridAddress,
                                   const char16_t* storageKey, const char16_t* jobId, const char16_t* localPath,
                                   const char16_t* fileHash, uint32_t fileSizeLow, uint32_t fileSizeHigh,
                                   const char16_t* extra1, const char16_t* extra2, const char16_t* extra3);

// The state of the transfer: speed in KiB/s, bytes of this transfer, bytes of the
// file now present. Results: kGridPoll* below; anything else is unusable.
typedef int (*GridTransferPollFn)(int32_t* speed, int32_t* unused, int64_t* runBytes, int64_t* fileBytes);

// Ends the transfer; the result means nothing.
typedef int (*GridTransferEndFn)();
}

inline constexpr char kGridLibraryFileName[] = "libtessa.so";
inline constexpr char kGridStartSymbol[] = "TransferLibStart";
inline constexpr char kGridPollSymbol[] = "TransferLibPoll";
inline constexpr char kGridEndSymbol[] = "TransferLibEnd";

inline constexpr char16_t kGridServiceTag[] = u"vellicore";
inline constexpr int kGridServicePort = 5588;

inline constexpr int kGridStartComplete = -1;

inline constexpr int kGridPollPreparing = 0;
inline constexpr int kGridPollConnecting = 1;
inline constexpr int kGridPollProgress = 2;
inline constexpr int kGridPollDone = 3;
inline constexpr int kGridPollError = 4;
