// Tokenizers for the programs' short UTF-16 texts: CTokenEx splits command-line
// arguments and the worker's hello text at spaces, CToken splits two-part texts
// at "_". With the quote flag set, a double quote keeps separators inside a token;
// the token keeps its opening quote, loses the closing one, and the next token
// starts right after the closing quote ("\"a b\" id" gives "\"a b", "", "id").
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The token table and the splitting rule the two tokenizers share. Not for use on
// its own: CToken and CTokenEx fix the separator.
class CTokenTable {
 public:
  // At most this many tokens are kept; further tokens of a text are dropped.
  static constexpr size_t kMaxTokens = 1024;

  // Replaces the previous tokens with those of `text` (which ends at its first NUL)
  // and returns their number. A trailing separator adds no empty last token.
  int Split(std::u16string_view text, bool quoteFlag);

  int Count() const { return static_cast<int>(tokens_.size()); }
  // Token i of the last split; an empty text when i is not below Count().
  const std::u16string& Token(int i) const;
  const std::u16string& Separator() const { return separator_; }

 protected:
  explicit CTokenTable(std::u16string separator) : separator_(std::move(separator)) {}
  ~CTokenTable() = default;  // not deleted through this base

 private:
  std::u16string separator_;
  std::vector<std::u16string> tokens_;
};

// Splits at "_".
class CToken : public CTokenTable {
 public:
  CToken() : CTokenTable(u"_") {}
};

// Splits at " ".
class CTokenEx : public CTokenTable {
 public:
  CTokenEx() : CTokenTable(u" ") {}
};
