// The table of a rule map's endings.
#include "judging.h"

#include <algorithm>
#include <cstring>

namespace quorvel {

Endings::Endings(const RuleMap* rules) : rules_(rules) {
  if (rules == nullptr) return;
  if (auto it = rules->find(kDirKey); it != rules->end()) dir_ = &*it;
  for (const RuleMap::value_type& entry : *rules) {
    const std::string& ending = entry.first;
    if (ending.empty() || ending[0] != kEndingMark) continue;
    if (ending.size() > kShort) {
      long_ = true;
      continue;
    }
    Ending item{&entry};
    if (ending.size() <= 8) std::memcpy(&item.word, ending.data(), ending.size());
    byLength_.push_back(item);
    lengths_ |= std::uint64_t{1} << (ending.size() - 1);
  }
  std::sort(byLength_.begin(), byLength_.end(), [](const Ending& a, const Ending& b) {
    return a.entry->first.size() < b.entry->first.size();
  });
  std::size_t i = 0;
  for (std::size_t n = 1; n <= kShort; ++n) {
    while (i < byLength_.size() && byLength_[i].entry->first.size() <= n) ++i;
    starts_[n] = static_cast<std::uint32_t>(i);
  }
}

}  // namespace quorvel
