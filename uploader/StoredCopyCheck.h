// Asks the storage service whether it already holds a file's content, named by the
// file's remote name "<hash>_<size>". Any failure (no answer, no JSON, "error" "404",
// a "filestate" other than "RUN") counts as not stored, so the file is uploaded.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/webapi/WebApiSettings.h"

// The request path of the check, with `tick` as its "time"; nothing unless the
// remote name splits at "_" into exactly a hash and a size.
std::optional<std::string> StoredCopyRequestPath(std::string_view remoteName, uint32_t tick);

// Whether a reply body says the content is stored.
bool ReplySaysStored(std::string_view body);

// The check itself: one GET to the web host. Blocks for the length of the request.
bool IsCopyStored(const WebApiSettings& settings, std::string_view remoteName);
