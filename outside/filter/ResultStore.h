// The stand-in's filled result records: the texts and entries a record points to
// stay here, under the record's handle, until the record is freed.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/filter/ContentFilterApi.h"
#include "outside/filter/FilterRules.h"

namespace filter_stand_in {

class ResultStore {
 public:
  // Fills `result` from `verdict` under a new handle (never 0) and returns it.
  intptr_t Fill(const Verdict& verdict, FilterResult& result);
  // Forgets what `handle` filled. False when it names no live record: never filled,
  // or freed already.
  bool Release(intptr_t handle);

 private:
  struct Filled {
    std::deque<std::u16string> texts;  // a deque: growing it never moves a text
    std::vector<FilterResultEntry> entries;
    const char16_t* Keep(const std::u16string& text) { return texts.emplace_back(text).c_str(); }
  };

  std::mutex mutex_;
  intptr_t nextHandle_ = 1;
  std::map<intptr_t, std::unique_ptr<Filled>> filled_;
};

}  // namespace filter_stand_in
