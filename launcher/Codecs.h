// The launcher's byte and text codecs: Base64 and hexadecimal for the WebSocket
// handshake, the enciphered page requests and the stream relay, and the conversion
// between UTF-8 and the ANSI code page for texts exchanged with the service's pages.
// All of them work on byte strings that may hold any byte, and none of them fails:
// malformed input ends the decoding early, as the pages' requests have always been
// read.
#pragma once

#include <string>
#include <string_view>

// RFC 4648 Base64 with "=" padding; empty input gives an empty text.
std::string Base64Encode(std::string_view bytes);

// Decodes up to the first "=" or character outside the Base64 alphabet (the rest is
// ignored). A final group of two or three characters gives one or two bytes; a
// single final character gives nothing.
std::string Base64Decode(std::string_view text);

// Two lower-case digits per byte, high nibble first.
std::string HexEncode(std::string_view bytes);

// Decodes digit pairs (either case) up to the first character that is not a hex
// digit. When that character is the second of a pair, the pair still gives a byte
// with the first digit as its high nibble (so "313" gives "1\x30"). The result ends
// before the first decoded zero byte: the decoded value is a text.
std::string HexDecode(std::string_view text);

// UTF-8 to the ANSI code page of platform/AnsiCodec.h and back, each up to the
// first NUL. A character the code page lacks becomes its replacement character.
// For texts that reach the service's pages and servers; a local path stays UTF-8.
std::string Utf8ToAnsi(std::string_view utf8);
std::string AnsiToUtf8(std::string_view ansi);
