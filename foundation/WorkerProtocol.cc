/*
 * Builds and reads the hello text: window, process id, shared-memory name and job id, separated by
 * single spaces, in UTF-16. ParseWorkerHello splits raw bytes with CTokenEx. Any number token that
 * is missing or not a plain decimal reads as 0. Also forms the shared memory's names from the
 * program file name and process id.
 */
#include "foundation/WorkerProtocol.h"

#include <charconv>
#include <cstring>

#include "foundation/Token.h"
#include "platform/Utf.h"

namespace {

constexpr size_t kMaxHelloCharacters = 260;

template <typename Number>
Number ParseDecimal(const std::u16string& token) {
  std::string narrow;
  for (char16_t c : token) {
    // Non-ASCII units make the token read as 0 instead of being narrowed.
    if (c > 0x7F) return 0;
    narrow.push_back(static_cast<char>(c));
  }
  Number value = 0;
  const auto [end, error] = std::from_chars(narrow.data(), narrow.data() + narrow.size(), value);
  // Empty or partly numeric tokens such as "12x" give 0.
  if (error != std::errc() || end != narrow.data() + narrow.size()) return 0;
  return value;
}

}  // namespace

std::string WorkerMemoryName(std::string_view programFileName, pid_t pid) {
  return "smid_" + std::string(programFileName) + "_" + std::to_string(pid);
}

std::string WorkerMemoryObjectName(std::string_view memoryName) { return "Global\\" + std::string(memoryName); }

std::u16string FormatWorkerHello(const WorkerHello& hello) {
  const std::string text = std::to_string(hello.window) + " " + std::to_string(hello.pid) + " " + hello.memoryName +
                           " " + std::to_string(hello.jobId);
  return platform::Utf8ToUtf16(text);
}

std::optional<WorkerHello> ParseWorkerHello(std::span<const std::byte> bytes) {
  // An odd trailing byte is dropped.
  const size_t units = bytes.size() / sizeof(char16_t);
  std::u16string text(units, u'\0');
  std::memcpy(text.data(), bytes.data(), units * sizeof(char16_t));
  if (const size_t nul = text.find(u'\0'); nul != std::u16string::npos) text.resize(nul);
  // Texts over 260 units, counted up to the first NUL, are refused.
  if (text.size() > kMaxHelloCharacters) return std::nullopt;
  CTokenEx tokens;
  tokens.Split(text, false);
  WorkerHello hello;
  hello.window = ParseDecimal<int32_t>(tokens.Token(0));
  hello.pid = ParseDecimal<int32_t>(tokens.Token(1));
  hello.memoryName = platform::Utf16ToUtf8(tokens.Token(2));
  hello.jobId = ParseDecimal<int64_t>(tokens.Token(3));
  return hello;
}
