// What judges a name under a rule map: the list of its ending, or ".dir"
// for a directory (findJudging), and the table that answers the same for
// one map a bit at a time (Endings), as the walk asks it for every entry.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "config_names.h"
#include "rule_map.h"

namespace quorvel {

// What judges the entry named `base` under `rules`: for a directory, the
// ".dir" list (never for the root "."); for a file, the list of its longest
// ending in `rules`, endings being tried from the first dot on.
struct Judging {
  const RuleMap::value_type* list = nullptr;  // The ending and its list; null: nothing.
  std::string_view name;                      // `base` without the ending.
};
inline Judging findJudging(const RuleMap* rules, std::string_view base, bool directory) {
  if (rules == nullptr || rules->empty()) return {};
  if (directory) {
    if (base == kRootPath) return {};
    auto it = rules->find(kDirKey);
    return it == rules->end() ? Judging{} : Judging{&*it, base};
  }
  for (std::size_t dot = base.find('.'); dot != std::string_view::npos;
       dot = base.find('.', dot + 1)) {
    auto it = rules->find(base.substr(dot));
    if (it != rules->end()) return {&*it, base.substr(0, dot)};
  }
  return {};
}

// findJudging's answers for one rule map, from a table made once for the
// map: its endings (the keys that begin with a dot, the only ones a name's
// ending can be) by length, so that a name costs a test of a bit for each
// of its dots and a comparison of bytes only where some ending has the
// length that the name has from that dot on. The rule map must outlive it.
class Endings {
 public:
  explicit Endings(const RuleMap* rules);

  // findJudging(rules, base, directory), for the map this was made for.
  Judging find(std::string_view base, bool directory) const {
    if (directory) {
      return dir_ == nullptr || base == kRootPath ? Judging{} : Judging{dir_, base};
    }
    if (lengths_ == 0 && !long_) return {};
    for (std::size_t dot = base.find('.'); dot != std::string_view::npos;
         dot = base.find('.', dot + 1)) {
      const std::size_t length = base.size() - dot;
      if (length > kShort) {
        if (!long_) continue;
        auto it = rules_->find(base.substr(dot));
        if (it != rules_->end()) return {&*it, base.substr(0, dot)};
        continue;
      }
      if ((lengths_ >> (length - 1) & 1) == 0) continue;
      for (std::size_t i = starts_[length - 1]; i < starts_[length]; ++i) {
        if (endsWith(base, byLength_[i])) return {byLength_[i].entry, base.substr(0, dot)};
      }
    }
    return {};
  }

 private:
  // Endings of at most this many bytes are in the table; longer ones are
  // looked up in the map.
  static constexpr std::size_t kShort = 64;

  struct Ending {
    const RuleMap::value_type* entry;
    std::uint64_t word = 0;  // Its bytes, the first lowest, if it has at most eight.
  };

  // Whether `base` ends with `ending`. On a little-endian host, a name of
  // eight bytes or more is compared with an ending of at most eight in one
  // word, read from the name's end.
  static bool endsWith(std::string_view base, const Ending& ending) {
    const std::string& text = ending.entry->first;
    if constexpr (std::endian::native == std::endian::little) {
      if (text.size() <= 8 && base.size() >= 8) {
        std::uint64_t last;
        std::memcpy(&last, base.data() + base.size() - 8, 8);
        return last >> (8 * (8 - text.size())) == ending.word;
      }
    }
    return std::memcmp(base.data() + base.size() - text.size(), text.data(), text.size()) == 0;
  }

  const RuleMap* rules_;
  const RuleMap::value_type* dir_ = nullptr;  // The ".dir" list, if any.
  std::uint64_t lengths_ = 0;                 // Bit n - 1: some ending has n bytes.
  bool long_ = false;                         // Some ending is longer than kShort.
  // The endings of at most kShort bytes, shortest first; those of n bytes
  // are from starts_[n - 1] to starts_[n].
  std::vector<Ending> byLength_;
  std::uint32_t starts_[kShort + 1] = {};
};

}  // namespace quorvel
