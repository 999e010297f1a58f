// Reading a stream's seed file: a bencoded dictionary whose "info_hash" byte string
// names the stream to the tracker and the CDN host. Built as a library of its own
// because the bencode decoder's library brings build settings of its own.
#pragma once

#include <optional>
#include <string>
#include <string_view>

// The bytes of the root dictionary's "info_hash" string; nothing when the data are
// no complete bencoded dictionary or the key is missing, empty or not a string.
std::optional<std::string> ReadSeedInfoHash(std::string_view seed);
