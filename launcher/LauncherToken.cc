/*
 * Splits a byte text at its separator into at most kMaxTokens strings, which are then read by
 * index until the next split or Clear.
 */
#include "launcher/LauncherToken.h"

CLauncherToken& CLauncherToken::SplitBytes(std::string_view data) {
  tokens_.clear();
  const size_t n = separator_.size();
  std::string_view rest = data;
  while (tokens_.size() < kMaxTokens) {
    const size_t p = rest.find(separator_);
    if (p == std::string_view::npos) {
      if (!rest.empty()) tokens_.emplace_back(rest);
      break;
    }
    // rest.size() != n skips a rest that is only the separator; otherwise substr(0, size - n)
    // gives the field before a final separator, or all but the last n bytes when p == 0.
    if (p == 0 || p + n == rest.size()) {
      // A separator that ends the data, or an empty field: the split ends here.
      if (rest.size() != n) tokens_.emplace_back(rest.substr(0, rest.size() - n));
      break;
    }
    tokens_.emplace_back(rest.substr(0, p));
    rest.remove_prefix(p + n);
  }
  return *this;
}

const std::string& CLauncherToken::GetItem(int index) const {
  // A static, so the reference handed out for an out-of-range index stays valid.
  static const std::string kEmpty;
  if (index < 0 || static_cast<size_t>(index) >= tokens_.size()) return kEmpty;
  return tokens_[static_cast<size_t>(index)];
}
