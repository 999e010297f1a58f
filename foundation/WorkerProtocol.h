// What passes between the download client and its worker processes: the window
// messages, the hello, the 3560-byte job record and the 56-byte status record in
// the worker's shared memory. The records are exchanged as raw bytes, so their
// layouts are fixed (little-endian, UTF-16 texts) and checked here field by field.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

// kMessageCopyData tags.
inline constexpr uintptr_t kCopyDataWorkerHello = 9024;  // worker -> client
inline constexpr uintptr_t kCopyDataDownloadJob = 9025;  // client -> worker: one _DOWNFILE_INFO_PARAM

// Value messages client -> worker; the worker answers 1 at once, then acts.
inline constexpr uint32_t kMessageDownloadStopped = 3128;
inline constexpr uint32_t kMessageQuitWithNotice = 6039;

// The worker's status memory: this many bytes, the record at offset 0.
inline constexpr size_t kStatusMemorySize = 1024;

enum WorkerState : int32_t {
  WORKER_STATE_NONE = 0,
  WORKER_STATE_PROGRESS = 2,
  WORKER_STATE_ERROR = 3,  // the grid library reported an error
  WORKER_STATE_DONE = 4,
  WORKER_STATE_FAILED = 5,
};

enum WorkerKind : int32_t {
  WORKER_KIND_NONE = 0,     // the grid library found the file complete
  WORKER_KIND_LIBRARY = 2,  // grid library
  WORKER_KIND_FTP = 3,
};

// One download job; the client zero-fills it before filling it. Texts need not be
// terminated: a reader stops at the end of the field (FieldText).
struct _DOWNFILE_INFO_PARAM {
  char16_t localPath[260];    // full path of the target file
  char16_t fileHash[100];
  char16_t storagePath[260];  // the remote name
  char reserved1[104];
  int64_t fileNo;             // the job id
  int64_t fileSize;
  int64_t clientOffset;       // what the client knows; the worker measures the file itself
  char serverAddress[20];     // IPv4 text
  int32_t port;
  int32_t kind;               // always 3
  int32_t reserved2;
  char reserved3[100];
  int32_t reserved4;
  char reserved5[1024];
  char reserved6[1024];
  int32_t reserved7;
  char padding[4];
};

static_assert(sizeof(_DOWNFILE_INFO_PARAM) == 3560);
static_assert(offsetof(_DOWNFILE_INFO_PARAM, localPath) == 0);
static_assert(offsetof(_DOWNFILE_INFO_PARAM, fileHash) == 520);
static_assert(offsetof(_DOWNFILE_INFO_PARAM, storagePath) == 720);
static_assert(offsetof(_DOWNFILE_INFO_PARAM, reserved1) == 1240);
static_assert(offsetof(_DOWNFILE_INFO_PARAM, fileNo) == 1344);
static_assert(offsetof(_DOWNFILE_INFO_PARAM, fileSize) == 1352);
static_assert(offsetof(_DOWNFILE_INFO_PARAM, clientOffset) == 1360);
static_assert(offsetof(_DOWNFILE_INFO_PARAM, serverAddress) == 1368);
static_assert(offsetof(_DOWNFILE_INFO_PARAM, port) == 1388);
static_assert(offsetof(_DOWNFILE_INFO_PARAM, kind) == 1392);
static_assert(offsetof(_DOWNFILE_INFO_PARAM, reserved2) == 1396);
static_assert(offsetof(_DOWNFILE_INFO_PARAM, reserved3) == 1400);
static_assert(offsetof(_DOWNFILE_INFO_PARAM, reserved4) == 1500);
static_assert(offsetof(_DOWNFILE_INFO_PARAM, reserved5) == 1504);
static_assert(offsetof(_DOWNFILE_INFO_PARAM, reserved6) == 2528);
static_assert(offsetof(_DOWNFILE_INFO_PARAM, reserved7) == 3552);
static_assert(offsetof(_DOWNFILE_INFO_PARAM, padding) == 3556);

// The worker's progress as the client reads it; always written as one whole copy.
struct _WORKER_STATUS {
  int32_t state;
  int32_t kind;
  int64_t runBytes;   // moved by the current transfer
  int64_t fileBytes;  // of the file now present
  char reserved1[8];
  int32_t speed;      // FTP: (run bytes / elapsed ms) * 1024; grid library: its KiB/s
  char reserved2[12];
  uint32_t heartbeat;  // the worker's TickCount() at the write
  char reserved3[4];
};

static_assert(sizeof(_WORKER_STATUS) == 56);
static_assert(offsetof(_WORKER_STATUS, state) == 0);
static_assert(offsetof(_WORKER_STATUS, kind) == 4);
static_assert(offsetof(_WORKER_STATUS, runBytes) == 8);
static_assert(offsetof(_WORKER_STATUS, fileBytes) == 16);
static_assert(offsetof(_WORKER_STATUS, reserved1) == 24);
static_assert(offsetof(_WORKER_STATUS, speed) == 32);
static_assert(offsetof(_WORKER_STATUS, reserved2) == 36);
static_assert(offsetof(_WORKER_STATUS, heartbeat) == 48);
static_assert(offsetof(_WORKER_STATUS, reserved3) == 52);

// A fixed text field up to its first NUL, never past its end.
template <typename Char, size_t N>
std::basic_string_view<Char> FieldText(const Char (&field)[N]) {
  size_t length = 0;
  while (length < N && field[length] != Char(0)) ++length;
  return std::basic_string_view<Char>(field, length);
}

// Fills a fixed text field: at most N - 1 characters, the rest NUL. False when the
// text did not fit (it is cut).
template <size_t N, typename Char>
bool SetFieldText(Char (&field)[N], std::basic_string_view<Char> text) {
  const size_t length = text.size() < N ? text.size() : N - 1;
  for (size_t i = 0; i < N; ++i) field[i] = i < length ? text[i] : Char(0);
  return length == text.size();
}

// "smid_<program file name>_<pid>": the memory name a worker announces.
std::string WorkerMemoryName(std::string_view programFileName, pid_t pid);
// The name of the shared memory itself: "Global\" + the memory name.
std::string WorkerMemoryObjectName(std::string_view memoryName);

struct WorkerHello {
  int32_t window = 0;  // the worker's window
  int32_t pid = 0;
  std::string memoryName;
  int64_t jobId = 0;
};

// The hello text, "<window> <pid> <memory name> <job id>" in UTF-16.
std::u16string FormatWorkerHello(const WorkerHello& hello);

// Reads a hello's copy-data bytes: UTF-16 up to the first NUL or the end; more than
// 260 characters is no hello. A missing token reads as 0 or empty, as does a number
// that is not a plain decimal.
std::optional<WorkerHello> ParseWorkerHello(std::span<const std::byte> bytes);
