#include "outside/filter/ResultStore.h"

namespace filter_stand_in {

intptr_t ResultStore::Fill(const Verdict& verdict, FilterResult& result) {
  auto filled = std::make_unique<Filled>();
  for (const EntryVerdict& found : verdict.entries) {
    FilterResultEntry entry{};
    entry.cmcHash = filled->Keep(found.cmcHash);
    entry.m1Hash = filled->Keep(found.m1Hash);
    entry.kind = found.kind;
    entry.rightId = found.rightId;
    entry.rightName = filled->Keep(found.rightName);
    entry.rightContentId = filled->Keep(found.rightContentId);
    entry.title = filled->Keep(found.title);
    entry.channel = filled->Keep(found.channel);
    entry.onAirDate = filled->Keep(found.onAirDate);
    entry.grade = found.grade;
    entry.price = found.price;
    entry.priceSt = found.priceSt;
    entry.videoId = found.videoId;
    filled->entries.push_back(entry);
  }

  result = FilterResult{};
  result.resultCode = verdict.resultCode;
  result.entryCount = static_cast<int32_t>(filled->entries.size());
  result.filteringKey = filled->Keep(verdict.filteringKey);
  result.logText = filled->Keep(verdict.log);
  result.separateReport[0] = static_cast<intptr_t>(verdict.separateReport[0]);
  result.separateReport[1] = static_cast<intptr_t>(verdict.separateReport[1]);
  result.entries = filled->entries.empty() ? nullptr : filled->entries.data();

  std::lock_guard<std::mutex> lock(mutex_);
  result.handle = nextHandle_++;
  filled_.emplace(result.handle, std::move(filled));
  return result.handle;
}

bool ResultStore::Release(intptr_t handle) {
  std::lock_guard<std::mutex> lock(mutex_);
  return filled_.erase(handle) != 0;
}

}  // namespace filter_stand_in
