// How an upload request reaches the client: a board number as text, by WM_COPYDATA
// or in the request file the launcher leaves in the common data folder. Both carry
// UTF-8 text, taken up to its first zero byte.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

inline constexpr char kUploadRequestFileName[] = "vellicore_Upload_List_From_Service";

// The largest request file read; a larger one is left alone.
inline constexpr size_t kMaxUploadRequestBytes = 1 << 20;

// Board numbers of this many characters or more are refused.
inline constexpr size_t kMaxBoardNumberChars = 100;

// CommonAppDataFolder()/vellicore_Upload_List_From_Service.
std::string UploadRequestFilePath();

// The text of a request's bytes: up to the first zero byte, never past the end.
std::string RequestTextOf(std::span<const std::byte> bytes);

// The board number of a request text as the list job takes it; nothing for an empty
// text or one of kMaxBoardNumberChars characters or more.
std::optional<std::u16string> BoardNumberOf(std::string_view text);

enum class RequestFileState {
  kTaken,    // read and deleted
  kEmpty,    // nothing in it yet: left for the next poll
  kAbsent,
  kRefused,  // not a regular file of ours (or root's), or too large: left alone
};

struct RequestFileRead {
  RequestFileState state = RequestFileState::kAbsent;
  std::string bytes;
};

// Reads the request file at `path` without following a link and deletes it, unless
// it was replaced meanwhile (the new one is read at the next poll).
RequestFileRead TakeRequestFile(const std::string& path);
