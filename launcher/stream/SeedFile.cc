/*
 * Decodes the seed bytes as bencode and returns a copy of the root dictionary's "info_hash" byte
 * string; an error or any exception thrown while decoding or reading yields nothing.
 */
#include "launcher/stream/SeedFile.h"

#include <libtorrent/bdecode.hpp>

#include <exception>

std::optional<std::string> ReadSeedInfoHash(std::string_view seed) {
  try {
    lt::error_code error;
    const lt::bdecode_node root = lt::bdecode(lt::span<char const>(seed.data(), static_cast<std::ptrdiff_t>(seed.size())), error);
    // A failed decode leaves a root that must not be read.
    if (error || root.type() != lt::bdecode_node::dict_t) return std::nullopt;
    const lt::bdecode_node hash = root.dict_find_string("info_hash");
    if (hash.type() != lt::bdecode_node::string_t || hash.string_value().empty()) return std::nullopt;
    return std::string(hash.string_value());
  } catch (const std::exception&) {
    return std::nullopt;
  }
}
