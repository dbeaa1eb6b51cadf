// The names of the gathered tree as the inference of `quorvel --init`
// counts them: the choice of file endings, and each folder's name and each
// file's stem judged once by every candidate, and by the names that tools
// require where they recur.
#include <algorithm>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "config_names.h"
#include "init_internal.h"

namespace quorvel::init_internal {
namespace {

// Beyond the candidates, up to kMaxFixedNames names that tools require as
// they are and that no rule passes, each a regex of its own, where they
// recur in this many folders. Only these: a name that merely recurs may be
// the tree's own mistake, repeated.
constexpr std::uint32_t kFixedNameRepeats = 3;
constexpr std::string_view kToolNames[] = {"CMakeLists",  "CMakePresets", "CMakeUserPresets",
                                           "CTestConfig", "CTestCustom",  "IDEWorkspaceChecks"};

// Single-part endings are kept when they look like file types; a
// two-part ending such as ".test.ts" becomes an ending of its own when it
// is common, or one of the well-known ones.
bool isEndingPart(std::string_view part) {
  if (part.empty() || part.size() > 16) return false;
  const auto alnum = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  };
  if (!alnum(part[0])) return false;
  return std::all_of(part.begin(), part.end(),
                     [&](char c) { return alnum(c) || c == '_' || c == '-' || c == '+'; });
}
bool isTagPart(std::string_view part) {
  return !part.empty() && part.size() <= 12 &&
         std::all_of(part.begin(), part.end(), [](char c) { return c >= 'a' && c <= 'z'; });
}
constexpr std::string_view kWellKnownTags[] = {"test", "spec",   "d",       "config",
                                               "min",  "module", "stories", "e2e"};
constexpr std::uint32_t kCommonTag = 3;
// A three-part ending (".styles.spec.tsx") becomes one of its own where
// this many names have it.
constexpr std::uint32_t kCommonThreePart = 10;

}  // namespace

NameEndings endingsOf(std::string_view name) {
  NameEndings endings;
  const std::size_t last = name.rfind('.');
  // A dot-file's name (".gitignore") is no ending.
  if (last == std::string_view::npos || last == 0 || !isEndingPart(name.substr(last + 1))) {
    return endings;
  }
  endings.single = name.substr(last);
  const std::size_t before = name.rfind('.', last - 1);
  if (before == std::string_view::npos || before == 0) return endings;
  if (!isTagPart(name.substr(before + 1, last - before - 1))) return endings;
  endings.twoPart = name.substr(before);
  const std::size_t first = name.rfind('.', before - 1);
  if (first == std::string_view::npos || first == 0) return endings;
  if (isTagPart(name.substr(first + 1, before - first - 1))) endings.threePart = name.substr(first);
  return endings;
}

JudgedNames::JudgedNames(GatheredTree& tree, const Judge& judge)
    : tree_(tree), folders_(tree.folders), judge_(judge) {
  chooseEndings(tree);
  judgeNames(tree);
}

void JudgedNames::chooseEndings(const GatheredTree& tree) {
  std::unordered_map<std::string_view, std::uint32_t> multiPart;
  std::unordered_set<std::string_view> singles;
  for (const FileName& file : tree.files) {
    const NameEndings endings = endingsOf(tree.nameOf(file));
    singles.insert(endings.single);
    if (!endings.twoPart.empty()) ++multiPart[endings.twoPart];
    if (!endings.threePart.empty()) ++multiPart[endings.threePart];
  }
  // A three-part ending is one of its own where the names before it
  // follow a case rule that they fail with its first part: "X" of
  // "X.styles.spec.tsx", not "lib.es5" of "lib.es5.full.d.ts".
  std::unordered_map<std::string_view, std::uint32_t> ownStyle;
  for (const FileName& file : tree.files) {
    const std::string_view name = tree.nameOf(file);
    const NameEndings endings = endingsOf(name);
    if (endings.threePart.empty() || multiPart[endings.threePart] < kCommonThreePart) continue;
    const Mask shorter = maskOf(name.substr(0, name.size() - endings.twoPart.size()));
    const Mask longer = maskOf(name.substr(0, name.size() - endings.threePart.size()));
    if ((longer & ~shorter & kCaseRules) != 0) ++ownStyle[endings.threePart];
  }
  std::unordered_set<std::string_view> chosen;
  for (const auto& [ending, count] : multiPart) {
    // ".h.in" where there are ".h" files: a template of one.
    const std::string_view tag = ending.substr(0, ending.find('.', 1));
    const bool twoPart = ending.find('.', tag.size() + 1) == std::string_view::npos;
    if (twoPart ? count >= kCommonTag || isOneOf(tag.substr(1), kWellKnownTags) ||
                      singles.count(tag) != 0
                : count >= kCommonThreePart && ownStyle[ending] * 2 >= count) {
      chosen.insert(ending);
    }
  }
  // Each file's ending, as the longest chosen one of its name.
  std::unordered_map<std::string_view, std::uint32_t> numbers;
  fileEndings_.reserve(tree.files.size());
  std::vector<std::string_view> seen;
  for (const FileName& file : tree.files) {
    const NameEndings endings = endingsOf(tree.nameOf(file));
    std::string_view ending = chosen.count(endings.threePart) != 0 ? endings.threePart
                              : chosen.count(endings.twoPart) != 0 ? endings.twoPart
                                                                   : endings.single;
    // The names of folders have that key: files that end so are judged
    // with them (see recount).
    if (ending == kDirKey) ending = {};
    if (!ending.empty() && numbers.emplace(ending, 0).second) seen.push_back(ending);
    fileEndings_.push_back(ending);
  }
  // Numbered in byte order, after ".dir".
  std::sort(seen.begin(), seen.end());
  endings_.assign(1, std::string(kDirKey));
  for (const std::string_view ending : seen) {
    numbers[ending] = static_cast<std::uint32_t>(endings_.size());
    endings_.emplace_back(ending);
  }
  endingNumbers_ = std::move(numbers);
}

Mask JudgedNames::maskOf(std::string_view name) {
  const auto [found, added] = masks_.try_emplace(name, 0);
  if (added) found->second = judge_.mask(name);
  return found->second;
}

void JudgedNames::judgeNames(const GatheredTree& tree) {
  // Every folder's own name, then the files, sorted by folder: the names
  // below a folder are then those of the folders up to its end.
  for (std::uint32_t i = 1; i < folders_.size(); ++i) {
    names_.push_back(Name{i, 0, maskOf(folders_[i].name)});
  }
  for (std::size_t f = 0; f < tree.files.size(); ++f) {
    if (fileEndings_[f].empty()) continue;
    const FileName& file = tree.files[f];
    const std::string_view name = tree.nameOf(file);
    const std::string_view stem = name.substr(0, name.size() - fileEndings_[f].size());
    names_.push_back(Name{file.folder, endingNumbers_.at(fileEndings_[f]), maskOf(stem),
                          static_cast<std::uint32_t>(f)});
  }
  addFixedNames(tree);
  choosePreference();
  std::stable_sort(names_.begin(), names_.end(),
                   [](const Name& a, const Name& b) { return a.folder < b.folder; });
  // Each folder's end, and where its names start.
  for (std::uint32_t i = static_cast<std::uint32_t>(folders_.size()); i-- > 0;) {
    if (folders_[i].end < i + 1) folders_[i].end = i + 1;
    if (i > 0) {
      Folder& parent = folders_[folders_[i].parent];
      parent.end = std::max(parent.end, folders_[i].end);
    }
  }
  namesStart_.assign(folders_.size() + 1, static_cast<std::uint32_t>(names_.size()));
  for (std::uint32_t n = static_cast<std::uint32_t>(names_.size()); n-- > 0;) {
    namesStart_[names_[n].folder] = n;
  }
  for (std::uint32_t i = static_cast<std::uint32_t>(folders_.size()); i-- > 0;) {
    namesStart_[i] = std::min(namesStart_[i], namesStart_[i + 1]);
  }
  ownMask_.assign(folders_.size(), 0);
  for (const Name& name : names_) {
    if (name.ending == 0) ownMask_[name.folder] = name.mask;
  }
}

// Names that tools require as they are (kToolNames) become candidates
// of their own where they pass no other candidate and stand in at least
// kFixedNameRepeats folders, the most common first.
void JudgedNames::addFixedNames(const GatheredTree& tree) {
  candidateText_.assign(std::begin(kCandidateText), std::end(kCandidateText));
  std::set<std::pair<std::string_view, std::uint32_t>> places;
  std::vector<std::string_view> stems(names_.size());
  for (std::size_t n = 0; n < names_.size(); ++n) {
    stems[n] = stemOf(tree, n);
    const Name& name = names_[n];
    if ((name.mask & ~bit(kAcronymNames)) == 0 && isOneOf(stems[n], kToolNames)) {
      places.emplace(stems[n], name.ending == 0 ? folders_[name.folder].parent : name.folder);
    }
  }
  std::map<std::string_view, std::uint32_t> folders;
  for (const auto& place : places) ++folders[place.first];
  std::vector<std::pair<std::uint32_t, std::string_view>> fixed;
  for (const auto& [stem, count] : folders) {
    if (count >= kFixedNameRepeats) fixed.emplace_back(count, stem);
  }
  std::sort(fixed.begin(), fixed.end(), [](const auto& a, const auto& b) {
    return a.first != b.first ? a.first > b.first : a.second < b.second;
  });
  if (fixed.size() > kMaxFixedNames) fixed.resize(kMaxFixedNames);
  for (const auto& [count, stem] : fixed) {
    const Mask own = bit(static_cast<int>(candidateText_.size()));
    candidateText_.push_back("regex:" + std::string(stem));
    for (std::size_t n = 0; n < names_.size(); ++n) {
      if (stems[n] == stem) names_[n].mask |= own;
    }
    masks_[stem] |= own;
  }
}

// The name that names_[n] judges: a folder's name or a file's stem.
std::string_view JudgedNames::stemOf(const GatheredTree& tree, std::size_t n) const {
  const Name& name = names_[n];
  if (name.ending == 0) return folders_[name.folder].name;
  const FileName& file = tree.files[name.file];
  return std::string_view(tree.arena)
      .substr(file.offset, file.length - endings_[name.ending].size());
}

const Preference& JudgedNames::preferenceFor(std::uint32_t ending) const {
  return isSnakeEnding(endings_[ending]) ? kSnakeFirst : treePreference_;
}

const Preference& JudgedNames::dirPreference(const Tallies& tallies) const {
  std::uint32_t most = 0;
  std::uint32_t ending = 0;
  for (const auto& [number, tally] : tallies) {
    if (number != 0 && tally.total > most) {
      most = tally.total;
      ending = number;
    }
  }
  return ending == 0 ? treePreference_ : preferenceFor(ending);
}

// The default order, with the case rule that most file names of the
// tree pass first (point case, which passes names such as
// "jquery.min", only where it is first anyway).
void JudgedNames::choosePreference() {
  Tally files;
  for (const Name& name : names_) {
    if (name.ending != 0) files.add(name.mask);
  }
  const int best = bestMainRule(files, {kKebab, kSnake, kCamel, kPascal, kKebab});
  treePreference_[0] = best;
  std::size_t next = 1;
  for (const int rule : kKebabFirst) {
    if (rule != best) treePreference_[next++] = rule;
  }
}

}  // namespace quorvel::init_internal
