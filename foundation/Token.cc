#include "foundation/Token.h"

#include <optional>

namespace {

// Where the token that starts at `pos` ends, or nothing when it runs to the end of
// the text. After an unmatched-so-far double quote (with the quote flag) only the
// next double quote ends the token.
std::optional<size_t> FindTokenEnd(std::u16string_view text, size_t pos, std::u16string_view separator,
                                   bool quoteFlag) {
  std::u16string_view endMark = separator;
  for (; pos < text.size(); ++pos) {
    if (!endMark.empty() && text.substr(pos).starts_with(endMark)) return pos;
    if (quoteFlag && text[pos] == u'"') endMark = u"\"";
  }
  return std::nullopt;
}

}  // namespace

int CTokenTable::Split(std::u16string_view text, bool quoteFlag) {
  tokens_.clear();
  if (const size_t nul = text.find(u'\0'); nul != std::u16string_view::npos) text = text.substr(0, nul);

  // An empty separator would never advance; the constructors never set one.
  const size_t step = separator_.empty() ? 1 : separator_.size();
  size_t start = 0;
  while (tokens_.size() < kMaxTokens) {
    const std::optional<size_t> end = FindTokenEnd(text, start, separator_, quoteFlag);
    if (!end) {
      if (start < text.size()) tokens_.emplace_back(text.substr(start));
      break;
    }
    tokens_.emplace_back(text.substr(start, *end - start));
    start = *end + step;
  }
  return Count();
}

const std::u16string& CTokenTable::Token(int i) const {
  static const std::u16string kEmpty;
  if (i < 0 || static_cast<size_t>(i) >= tokens_.size()) return kEmpty;
  return tokens_[static_cast<size_t>(i)];
}
