// The inference of `quorvel --init` over the gathered tree: the choice of
// file endings, the rule list of each ending and ".dir", and the folders
// whose names follow a style of their own, which get keys of their own.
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
#include "index.h"
#include "init_internal.h"
#include "os.h"

namespace quorvel::init_internal {
namespace {

// Beyond the candidates, up to kMaxFixedNames names that tools require as
// they are and that no rule passes, each a regex of its own, where they
// recur in this many folders. Only these: a name that merely recurs may be
// the tree's own mistake, repeated.
constexpr std::uint32_t kFixedNameRepeats = 3;
constexpr std::string_view kToolNames[] = {"CMakeLists",  "CMakePresets", "CMakeUserPresets",
                                           "CTestConfig", "CTestCustom",  "IDEWorkspaceChecks"};
// How many times over the names of a tree the search for folders with a
// style of their own may count them.
constexpr std::size_t kTallyBudget = 64;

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
  if (isTagPart(name.substr(before + 1, last - before - 1))) endings.twoPart = name.substr(before);
  return endings;
}

namespace {

// The inference over the gathered tree.
class Inferrer {
 public:
  Inferrer(GatheredTree& tree, const Judge& judge)
      : tree_(tree), judge_(judge), folders_(tree.folders) {
    chooseEndings(tree);
    judgeNames(tree);
  }

  // The keys, and their lists.
  InferredKeys keys() {
    governor_.assign(folders_.size(), 0);
    branched_.assign(folders_.size(), false);
    branched_[0] = true;
    decide();
    std::vector<Tallies> scopes = keyScopes();
    dropNeedlessKeys(scopes);
    scopes = keyScopes();

    std::vector<std::vector<List>> lists(folders_.size());
    for (std::uint32_t i = 0; i < folders_.size(); ++i) {
      if (!branched_[i] || scopes[i].empty()) continue;
      const Preference& dirOrder = dirPreference(scopes[i]);
      for (const auto& [ending, tally] : scopes[i]) {
        Choice choice = chooseList(tally, ending == 0 ? dirOrder : preferenceFor(ending),
                                   static_cast<int>(candidateText_.size()));
        if (ending == 0 && i != 0) keepOwnName(i, choice);
        // Names of an ending that follow no one style (fonts named by
        // their makers) are left unjudged rather than mostly failing.
        if (ending != 0 && tally.passing(choice.mask) * 2 < tally.total) continue;
        lists[i].push_back(List{ending, std::move(choice), Tally()});
      }
    }
    recount(lists);

    InferredKeys inferred;
    for (std::uint32_t i = 0; i < folders_.size(); ++i) {
      if (!branched_[i]) continue;
      InferredKey key{i == 0 ? std::string() : pathOf(i), i != 0 && folders_[i].parent == 0, {}};
      for (const List& list : lists[i]) {
        const Tally& tally = list.counted;
        // No name has it: it goes, and judges none.
        if (tally.total == 0) continue;
        InferredList written{
            endings_[list.ending], {}, true, tally.passing(list.choice.mask), tally.total};
        for (const int rule : list.choice.rules) {
          written.rules.push_back(candidateText_[rule]);
          written.plain = written.plain && rule < kFirstForm;
        }
        key.lists.push_back(std::move(written));
      }
      inferred.keys.push_back(std::move(key));
    }
    inferred.unkeyable = unkeyable_;
    return inferred;
  }

 private:
  // A key's list for one ending, and the names that it judges in a run.
  struct List {
    std::uint32_t ending;
    Choice choice;
    Tally counted;
  };

  // Counts the names that each list judges as a run judges them: a
  // folder's name by the ".dir" list of its key, a file by the list of the
  // longest ending of its key that it ends with. That need not be the
  // ending that it was tallied by: the key may have no list for that one,
  // or a whole name such as ".eslintrc.js" be an ending of its own.
  void recount(std::vector<std::vector<List>>& lists) {
    std::unordered_map<std::uint64_t, Tally*> counted;
    const auto place = [](std::uint32_t key, std::uint32_t ending) {
      return std::uint64_t{key} << 32 | ending;
    };
    for (std::uint32_t i = 0; i < lists.size(); ++i) {
      for (List& list : lists[i]) counted.emplace(place(i, list.ending), &list.counted);
    }
    const auto tallyOf = [&](std::uint32_t key, std::string_view ending) -> Tally* {
      std::uint32_t number = 0;
      if (ending != kDirKey) {
        const auto found = endingNumbers_.find(ending);
        if (found == endingNumbers_.end()) return nullptr;
        number = found->second;
      }
      const auto found = counted.find(place(key, number));
      return found == counted.end() ? nullptr : found->second;
    };
    for (std::uint32_t i = 1; i < folders_.size(); ++i) {
      if (Tally* tally = tallyOf(governor_[i], kDirKey)) tally->add(maskOf(folders_[i].name));
    }
    for (const FileName& file : tree_.files) {
      const std::string_view name = tree_.nameOf(file);
      for (std::size_t dot = name.find('.'); dot != std::string_view::npos;
           dot = name.find('.', dot + 1)) {
        if (Tally* tally = tallyOf(governor_[file.folder], name.substr(dot))) {
          tally->add(maskOf(name.substr(0, dot)));
          break;
        }
      }
    }
  }

  struct Name {
    std::uint32_t folder;
    std::uint32_t ending;
    Mask mask;
    std::uint32_t file = 0;  // Of the tree's files, for a file's name.
  };

  void chooseEndings(const GatheredTree& tree) {
    std::unordered_map<std::string_view, std::uint32_t> twoPart;
    for (const FileName& file : tree.files) {
      const NameEndings endings = endingsOf(tree.nameOf(file));
      if (!endings.twoPart.empty()) ++twoPart[endings.twoPart];
    }
    std::unordered_set<std::string_view> chosenTwoPart;
    std::unordered_set<std::string_view> singles;
    for (const FileName& file : tree.files) {
      singles.insert(endingsOf(tree.nameOf(file)).single);
    }
    for (const auto& [ending, count] : twoPart) {
      // ".h.in" where there are ".h" files: a template of one.
      const std::string_view tag = ending.substr(0, ending.find('.', 1));
      if (count >= kCommonTag || isOneOf(tag.substr(1), kWellKnownTags) ||
          singles.count(tag) != 0) {
        chosenTwoPart.insert(ending);
      }
    }
    // Each file's ending, as the longest chosen one of its name.
    std::unordered_map<std::string_view, std::uint32_t> numbers;
    fileEndings_.reserve(tree.files.size());
    std::vector<std::string_view> seen;
    for (const FileName& file : tree.files) {
      const NameEndings endings = endingsOf(tree.nameOf(file));
      std::string_view ending =
          chosenTwoPart.count(endings.twoPart) != 0 ? endings.twoPart : endings.single;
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

  // The mask of a folder's name or a file's stem. Names recur (index,
  // test, utils): each is judged once.
  Mask maskOf(std::string_view name) {
    const auto [found, added] = masks_.try_emplace(name, 0);
    if (added) found->second = judge_.mask(name);
    return found->second;
  }

  void judgeNames(const GatheredTree& tree) {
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
  void addFixedNames(const GatheredTree& tree) {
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
  std::string_view stemOf(const GatheredTree& tree, std::size_t n) const {
    const Name& name = names_[n];
    if (name.ending == 0) return folders_[name.folder].name;
    const FileName& file = tree.files[name.file];
    return std::string_view(tree.arena)
        .substr(file.offset, file.length - endings_[name.ending].size());
  }

  // The tallies of the names of folder `i` and below.
  Tallies below(std::uint32_t i) const {
    Tallies tallies;
    const std::uint32_t end = namesStart_[folders_[i].end];
    talliedNames_ += end - namesStart_[i];
    for (std::uint32_t n = namesStart_[i]; n < end; ++n) {
      tallies[names_[n].ending].add(names_[n].mask);
    }
    return tallies;
  }

  // The tallies of the names that each key judges, by the folder of the
  // key; sets governor_.
  std::vector<Tallies> keyScopes() {
    for (std::uint32_t i = 1; i < folders_.size(); ++i) {
      governor_[i] = branched_[i] ? i : governor_[folders_[i].parent];
    }
    std::vector<Tallies> scopes(folders_.size());
    for (const Name& name : names_) scopes[governor_[name.folder]][name.ending].add(name.mask);
    return scopes;
  }

  // A key whose every name the lists of the key above pass already says
  // nothing of its own: it goes.
  void dropNeedlessKeys(const std::vector<Tallies>& scopes) {
    std::vector<std::map<std::uint32_t, Mask>> lists(folders_.size());
    for (std::uint32_t i = 0; i < folders_.size(); ++i) {
      if (!branched_[i]) continue;
      const Preference& dirOrder = dirPreference(scopes[i]);
      for (const auto& [ending, tally] : scopes[i]) {
        lists[i][ending] = chooseList(tally, ending == 0 ? dirOrder : preferenceFor(ending),
                                      static_cast<int>(candidateText_.size()))
                               .mask;
      }
    }
    for (std::uint32_t i = 1; i < folders_.size(); ++i) {
      if (!branched_[i]) continue;
      const auto& above = lists[governor_[folders_[i].parent]];
      const bool needless = std::all_of(scopes[i].begin(), scopes[i].end(), [&](const auto& entry) {
        const auto list = above.find(entry.first);
        return list != above.end() && entry.second.passing(list->second) == entry.second.total;
      });
      if (needless) branched_[i] = false;
    }
  }

  // The case rule that most names below folder `g` follow, by ending.
  std::map<std::uint32_t, int> dominantRules(std::uint32_t g) const {
    const Tallies all = below(g);
    std::map<std::uint32_t, int> dominant;
    for (const auto& [ending, tally] : all) {
      dominant[ending] =
          bestMainRule(tally, ending == 0 ? dirPreference(all) : preferenceFor(ending));
    }
    return dominant;
  }

  // Marks the folders that get keys of their own, from the root down: a
  // folder below a key gets one where its names follow a style other than
  // the key's. On a stack of its own, since trees may be deep.
  void decide() {
    struct Key {
      std::uint32_t folder;
      std::uint32_t next;  // The folder below it to look at next.
      std::map<std::uint32_t, int> dominant;
    };
    std::vector<Key> keys;
    keys.push_back(Key{0, 1, dominantRules(0)});
    while (!keys.empty()) {
      Key& key = keys.back();
      const std::uint32_t c = key.next;
      if (c >= folders_[key.folder].end) {
        keys.pop_back();
        continue;
      }
      // Each look at a folder counts the names below it, so a deep tree
      // costs its depth times its names: past a budget in proportion to
      // the names, the folders left follow the key above them.
      if (talliedNames_ > kTallyBudget * names_.size()) break;
      if (!folders_[c].keyable) {
        // No folder below it can have a key either.
        if (hasOwnStyle(c, key.dominant)) ++unkeyable_;
        key.next = folders_[c].end;
      } else if (hasOwnStyle(c, key.dominant)) {
        branched_[c] = true;
        key.next = folders_[c].end;
        keys.push_back(Key{c, c + 1, dominantRules(c)});
      } else {
        key.next = c + 1;
      }
    }
  }

  // Whether a folder's names follow, for some ending with a few names,
  // nearly all one case rule that most of them fail under the key above.
  // The key goes to the deepest folder that holds them all: not to
  // folder `c` when one folder in it holds every such name.
  bool hasOwnStyle(std::uint32_t c, const std::map<std::uint32_t, int>& dominant) const {
    const std::vector<Style> styles = stylesOf(c, dominant);
    if (styles.empty()) return false;
    for (std::uint32_t d = c + 1; d < folders_[c].end; d = folders_[d].end) {
      if (!folders_[d].keyable) continue;
      const std::vector<Style> inner = stylesOf(d, dominant);
      const bool holdsAll = std::all_of(styles.begin(), styles.end(), [&](const Style& style) {
        return std::find(inner.begin(), inner.end(), style) != inner.end();
      });
      if (holdsAll) return false;
    }
    return true;
  }

  // An ending whose names below a folder nearly all follow the case rules
  // of their own list, while most of them fail the rule of the key above;
  // and how many fail there.
  struct Style {
    std::uint32_t ending;
    Mask rules;
    std::uint32_t failingAbove;
    friend bool operator==(const Style&, const Style&) = default;
  };
  std::vector<Style> stylesOf(std::uint32_t c, const std::map<std::uint32_t, int>& dominant) const {
    std::vector<Style> styles;
    for (const auto& [ending, tally] : below(c)) {
      if (tally.total < 3) continue;
      const Choice choice =
          chooseList(tally, ending == 0 ? treePreference_ : preferenceFor(ending), kCandidates);
      const Mask cases = choice.mask & static_cast<Mask>(bit(kLower + 1) - 1);
      const int above = dominant.at(ending);
      if (cases != bit(above) && tally.passing(cases) * 10 >= tally.total * 9 &&
          tally.passing(bit(above)) * 2 < tally.total) {
        styles.push_back(Style{ending, cases, tally.total - tally.passing(bit(above))});
      }
    }
    return styles;
  }

  // A key's own folder is judged by its ".dir": where the list fails its
  // name, the first candidate that passes it joins the list.
  void keepOwnName(std::uint32_t i, Choice& choice) const {
    if ((ownMask_[i] & choice.mask) != 0) return;
    for (int rule = 0; rule < static_cast<int>(candidateText_.size()); ++rule) {
      if ((ownMask_[i] & bit(rule)) != 0) {
        if (rule < kFirstForm) {
          choice.rules.insert(choice.rules.begin() + 1, rule);
        } else {
          choice.rules.push_back(rule);
        }
        choice.mask |= bit(rule);
        return;
      }
    }
  }

  const Preference& preferenceFor(std::uint32_t ending) const {
    return isSnakeEnding(endings_[ending]) ? kSnakeFirst : treePreference_;
  }

  // Folders are named as the files of the ending most names have.
  const Preference& dirPreference(const Tallies& tallies) const {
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
  void choosePreference() {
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

  std::string pathOf(std::uint32_t i) const {
    std::string path = folders_[i].name;
    for (std::uint32_t j = folders_[i].parent; j != 0; j = folders_[j].parent) {
      path = folders_[j].name + kUnixSeparator + path;
    }
    return path;
  }

  const GatheredTree& tree_;
  const Judge& judge_;
  std::vector<Folder>& folders_;
  std::unordered_map<std::string_view, Mask> masks_;
  std::vector<std::string_view> fileEndings_;
  std::unordered_map<std::string_view, std::uint32_t> endingNumbers_;
  std::vector<std::string> endings_;
  std::vector<Name> names_;
  std::vector<std::uint32_t> namesStart_;
  std::vector<Mask> ownMask_;
  std::vector<std::uint32_t> governor_;
  std::vector<bool> branched_;
  std::vector<std::string> candidateText_;
  Preference treePreference_ = kKebabFirst;
  mutable std::size_t talliedNames_ = 0;
  std::size_t unkeyable_ = 0;
};

}  // namespace

InferredKeys inferKeys(GatheredTree& tree) {
  const Judge judge;
  Inferrer inferrer(tree, judge);
  return inferrer.keys();
}

}  // namespace quorvel::init_internal
