// The launcher's splitter of byte texts: HTTP headers into lines, lines into words,
// query strings into pairs, a peer's response header into lines. Built with a
// separator, it splits one buffer and is then read by index.
//
// Splitting rules the HTTP and query parsers depend on:
// - a separator that ends the data adds no empty last token ("a\r\n" gives "a";
//   a header block ending in "\r\n\r\n" gives only its lines);
// - an empty field (two separators in a row) ends the split, and the last token is
//   then the remaining bytes less the separator's length: "a\r\n\r\nb" gives "a"
//   and "\r";
// - data without the separator give one token; empty data give none.
// Tokens are byte strings and may hold any byte, NUL included.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

class CLauncherToken {
 public:
  // At most this many tokens are kept; the tokens after them are dropped.
  static constexpr size_t kMaxTokens = 1024;

  explicit CLauncherToken(std::string_view separator) : separator_(separator) {}

  // Replaces the previous tokens with those of `data`.
  CLauncherToken& SplitBytes(std::string_view data);

  int Count() const { return static_cast<int>(tokens_.size()); }
  // Token `index` of the last split; an empty text when the index is out of range.
  const std::string& GetItem(int index) const;
  // The byte length of token `index`; 0 when the index is out of range.
  int Length(int index) const { return static_cast<int>(GetItem(index).size()); }

  void Clear() { tokens_.clear(); }

 private:
  std::string separator_;
  std::vector<std::string> tokens_;
};
