// An ordered map shared between threads: std::map under a CXLock. The instance
// over two narrow strings is also the form of a web-API request and builds its
// application/x-www-form-urlencoded text.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <type_traits>

#include "foundation/XLock.h"
#include "platform/AnsiCodec.h"

// Form-urlencodes `bytes` (letters, digits and - . _ * unchanged, space as "+",
// every other byte as %XX).
std::string FormUrlEncode(std::string_view bytes);

template <typename K, typename V>
class CMapEx {
  static constexpr bool kIsForm = std::is_same_v<K, std::string> && std::is_same_v<V, std::string>;

 public:
  CMapEx() = default;
  CMapEx(const CMapEx&) = delete;
  CMapEx& operator=(const CMapEx&) = delete;
  virtual ~CMapEx() = default;

  // Inserts or overwrites; always 1.
  int Insert(const K& key, const V& value) {
    std::lock_guard<CXLock> guard(lock_);
    items_[key] = value;
    return 1;
  }

  int Find(const K& key, V& out) {
    std::lock_guard<CXLock> guard(lock_);
    auto it = items_.find(key);
    if (it == items_.end()) return 0;
    out = it->second;
    return 1;
  }

  int Remove(const K& key) {
    std::lock_guard<CXLock> guard(lock_);
    return items_.erase(key) > 0 ? 1 : 0;
  }

  size_t Size() {
    std::lock_guard<CXLock> guard(lock_);
    return items_.size();
  }

  void Clear() {
    std::lock_guard<CXLock> guard(lock_);
    items_.clear();
  }

  template <typename F>
  decltype(auto) WithLocked(F&& f) {
    std::lock_guard<CXLock> guard(lock_);
    return f(items_);
  }

  // Form field of narrow bytes; a name added again replaces its value.
  int Add(std::string_view name, std::string_view value)
    requires kIsForm
  {
    return Insert(std::string(name), std::string(value));
  }

  // Form field given in UTF-16; sent in the ANSI code page the servers expect.
  int AddW(std::u16string_view name, std::u16string_view value)
    requires kIsForm
  {
    auto& codec = platform::DefaultAnsiCodec();
    return Add(codec.FromUtf16(name), codec.FromUtf16(value));
  }

  // name=value pairs in key order joined by "&"; empty for an empty form.
  std::string BuildQuery()
    requires kIsForm
  {
    std::string text;
    std::lock_guard<CXLock> guard(lock_);
    for (const auto& [name, value] : items_) {
      if (!text.empty()) text.push_back('&');
      text += FormUrlEncode(name);
      text.push_back('=');
      text += FormUrlEncode(value);
    }
    return text;
  }

 private:
  CXLock lock_;
  std::map<K, V> items_;
};

// The web-API request form.
using CFormMap = CMapEx<std::string, std::string>;
