// The inference of `quorvel --init` over the names of the gathered tree,
// as init_names.cc judges them: the rule list of each ending and ".dir",
// and the folders whose names follow a style of their own, which get keys
// of their own.
#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "config_names.h"
#include "index.h"
#include "init_internal.h"
#include "os.h"
#include "unicode.h"

namespace quorvel::init_internal {
namespace {

// How many times over the names of a tree the search for folders with a
// style of their own may count them.
constexpr std::size_t kTallyBudget = 64;

// Folders that hold test data and recorded output, whose names are often
// those of the cases they stand for rather than the project's own; and
// folders of tests, whose folders are such data where their names follow
// no one style.
constexpr std::string_view kTestDataNames[] = {
    "fixtures",      "__fixtures__", "fixture",   "testdata",         "test-data",    "test_data",
    "__snapshots__", "snapshots",    "baselines", "__testfixtures__", "test-fixtures"};
constexpr std::string_view kTestNames[] = {"test",  "tests",     "__tests__", "spec",
                                           "specs", "__specs__", "testing",   "e2e"};
// A folder of test data where fewer names than this follow no style
// keeps the rules of the key above, and so does a folder of names that
// pass no candidate of fewer names than the second.
constexpr std::uint32_t kTestDataMinNames = 4;
constexpr std::uint32_t kNoRuleMinNames = 8;

// The regex that passes the name `name` alone: letters, digits, "_" and
// "-" as they are, other ASCII characters escaped, and the code points of
// other characters as \x{...}. Empty for a name with controls or
// invalid UTF-8, which no list holds.
std::string ownNameRegex(std::string_view name) {
  constexpr char kHex[] = "0123456789abcdef";
  std::string text = "regex:";
  for (std::size_t at = 0; at < name.size();) {
    const std::size_t from = at;
    const char32_t c = decodeUtf8(name, &at);
    if (c < 0x20 || c == 0x7f || (c == 0xfffd && at - from != 3)) return {};
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
        c == '-') {
      text.push_back(static_cast<char>(c));
    } else if (c < 0x80 && c != '|' && c != '\'' && c != ' ') {
      text.push_back('\\');
      text.push_back(static_cast<char>(c));
    } else {
      text += "\\x{";
      bool digits = false;
      for (int shift = 20; shift >= 0; shift -= 4) {
        const unsigned digit = (c >> shift) & 0xf;
        if (digit != 0 || digits || shift == 0) {
          text.push_back(kHex[digit]);
          digits = true;
        }
      }
      text.push_back('}');
    }
  }
  return text;
}

// The inference over the gathered tree.
class Inferrer : public JudgedNames {
 public:
  Inferrer(GatheredTree& tree, const Judge& judge) : JudgedNames(tree, judge) {}

  // The keys, and their lists.
  InferredKeys keys() {
    governor_.assign(folders_.size(), 0);
    branched_.assign(folders_.size(), false);
    unstyled_.assign(folders_.size(), Unstyled());
    branched_[0] = true;
    decide();
    std::vector<Tallies> scopes = keyScopes();
    dropNeedlessKeys(scopes);
    scopes = keyScopes();
    const std::vector<Governed> governed = governedNames();

    lists_.assign(folders_.size(), {});
    for (std::uint32_t i = 0; i < folders_.size(); ++i) {
      if (!branched_[i] || unstyled_[i].is || scopes[i].empty()) continue;
      const Preference& dirOrder = dirPreference(scopes[i]);
      for (const auto& [ending, tally] : scopes[i]) {
        Choice choice = chooseList(tally, ending == 0 ? dirOrder : preferenceFor(ending),
                                   static_cast<int>(candidateText_.size()));
        std::uint32_t passing = tally.passing(choice.mask);
        if (ending == 0 && i != 0 && keepOwnName(i, choice)) ++passing;
        // A key is written where nearly all of its names pass: the names
        // of an ending that follow no one style (fonts named by their
        // makers) are left unjudged rather than mostly failing.
        if (!nearlyAll(passing, tally.total)) continue;
        const bool undecided = tally.passingAll(kOneWordRules) == tally.total;
        addList(i, List{ending, std::move(choice), Tally(),
                        undecided ? InferredList::Note::kUndecided : InferredList::Note::kNone});
      }
      if (i != 0) repeatAbove(i, governed[i]);
    }
    recount();

    InferredKeys inferred;
    for (std::uint32_t i = 0; i < folders_.size(); ++i) {
      if (!branched_[i]) continue;
      InferredKey key{i == 0 ? std::string() : pathOf(i), i != 0 && folders_[i].parent == 0, {}};
      const Unstyled& unstyled = unstyled_[i];
      key.unstyled = unstyled.is;
      key.testData = unstyled.testData;
      key.unstyledFailing = unstyled.failing;
      key.unstyledTotal = unstyled.total;
      // ".dir" first, then the endings in byte order, repeated ones too.
      std::vector<const List*> ordered;
      for (const List& list : lists_[i]) ordered.push_back(&list);
      std::sort(ordered.begin(), ordered.end(),
                [](const List* a, const List* b) { return a->ending < b->ending; });
      for (const List* at : ordered) {
        const List& list = *at;
        const Tally& tally = list.counted;
        // No name has it: it goes, and judges none.
        if (tally.total == 0) continue;
        InferredList written{
            endings_[list.ending], {}, true, tally.passing(list.choice.mask), tally.total};
        for (const int rule : list.choice.rules) {
          written.rules.push_back(rule < 0 ? ownNameRegex(folders_[i].name) : candidateText_[rule]);
          written.plain = written.plain && rule >= 0 && rule < kFirstForm;
        }
        written.note = list.note;
        key.lists.push_back(std::move(written));
      }
      inferred.keys.push_back(std::move(key));
    }
    inferred.unkeyable = unkeyable_;
    return inferred;
  }

 private:
  // The case rules that one-word names ("app", "index") pass alike.
  static constexpr Mask kOneWordRules = bit(kKebab) | bit(kSnake) | bit(kCamel);
  // The rule that stands in a list for the regex of the key's own name.
  static constexpr int kOwnNameRule = -1;

  // A key's list for one ending, and the names that it judges in a run.
  struct List {
    std::uint32_t ending;
    Choice choice;
    Tally counted;
    InferredList::Note note = InferredList::Note::kNone;
  };

  static std::uint64_t place(std::uint32_t key, std::uint32_t ending) {
    return std::uint64_t{key} << 32 | ending;
  }
  void addList(std::uint32_t key, List list) {
    listAt_[place(key, list.ending)] = lists_[key].size();
    lists_[key].push_back(std::move(list));
  }
  List* listOf(std::uint32_t key, std::uint32_t ending) {
    const auto found = listAt_.find(place(key, ending));
    return found == listAt_.end() ? nullptr : &lists_[key][found->second];
  }

  // The ending that judges a file of the folders of `key` in a run: the
  // longest of its name that the key has a list for, from the first dot
  // on. Need not be the ending that the file was tallied by: the key may
  // have no list for that one, or a whole name such as ".eslintrc.js" be
  // an ending of its own. The stem judged is the name before it.
  List* judgingList(std::uint32_t key, std::string_view name, std::string_view* stem) {
    for (std::size_t dot = name.find('.'); dot != std::string_view::npos;
         dot = name.find('.', dot + 1)) {
      const std::string_view ending = name.substr(dot);
      // A file that ends as folders are named is judged by their list.
      std::uint32_t number = 0;
      if (ending != kDirKey) {
        const auto found = endingNumbers_.find(ending);
        if (found == endingNumbers_.end()) continue;
        number = found->second;
      }
      if (List* list = listOf(key, number)) {
        *stem = name.substr(0, dot);
        return list;
      }
    }
    return nullptr;
  }

  // The folders and the files whose names a key judges.
  struct Governed {
    std::vector<std::uint32_t> folders;
    std::vector<std::uint32_t> files;
  };
  std::vector<Governed> governedNames() const {
    std::vector<Governed> governed(folders_.size());
    for (std::uint32_t i = 1; i < folders_.size(); ++i) governed[governor_[i]].folders.push_back(i);
    for (std::uint32_t f = 0; f < tree_.files.size(); ++f) {
      governed[governor_[tree_.files[f].folder]].files.push_back(f);
    }
    return governed;
  }

  // A key takes the place of the key above for its names: where that one
  // judges a name that this one has no list for, its list is repeated
  // here, so that the name is judged as before.
  void repeatAbove(std::uint32_t i, const Governed& names) {
    const std::uint32_t above = governor_[folders_[i].parent];
    const auto repeat = [&](const List& from) {
      List repeated{from.ending, from.choice, Tally(), InferredList::Note::kRepeated};
      if ((repeated.choice.mask & kOwnNameBit) != 0) {
        // The regex of the name of the folder above passes no name here.
        auto& rules = repeated.choice.rules;
        rules.erase(std::remove(rules.begin(), rules.end(), kOwnNameRule), rules.end());
        repeated.choice.mask &= ~kOwnNameBit;
      }
      addList(i, std::move(repeated));
    };
    if (!names.folders.empty() && listOf(i, 0) == nullptr) {
      if (const List* from = listOf(above, 0)) repeat(*from);
    }
    std::string_view stem;
    for (const std::uint32_t f : names.files) {
      const std::string_view name = tree_.nameOf(tree_.files[f]);
      if (judgingList(i, name, &stem) != nullptr) continue;
      if (const List* from = judgingList(above, name, &stem)) repeat(*from);
    }
  }

  // Counts the names that each list judges as a run judges them: a
  // folder's name by the ".dir" list of its key, a file by judgingList.
  void recount() {
    for (std::uint32_t i = 1; i < folders_.size(); ++i) {
      const std::uint32_t key = governor_[i];
      if (List* list = listOf(key, 0)) {
        Mask mask = maskOf(folders_[i].name);
        if (key == i) mask |= kOwnNameBit;
        list->counted.add(mask);
      }
    }
    std::string_view stem;
    for (const FileName& file : tree_.files) {
      if (List* list = judgingList(governor_[file.folder], tree_.nameOf(file), &stem)) {
        list->counted.add(maskOf(stem));
      }
    }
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
      if (!branched_[i] || unstyled_[i].is) continue;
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
    inTests_.assign(folders_.size(), false);
    for (std::uint32_t i = 1; i < folders_.size(); ++i) {
      inTests_[i] = inTests_[folders_[i].parent] || isOneOf(folders_[i].name, kTestNames);
    }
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
      } else if (isUnstyled(c, key.dominant)) {
        branched_[c] = true;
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

  // Whether the names at and below folder `c` follow no one style, and
  // get no rules: most of them pass no candidate at all (design exports
  // such as "Group 3 Copy"); or, in a folder of test data without a style
  // of its own, a few names of an ending fail the style of the key above
  // (its case rule, with the forms beside it and those that may stand
  // beside any): any few in a folder named as test data, whose names are
  // those of what they stand for (packages, cases, inputs), and more than
  // one in ten in other folders inside a folder of tests. Fewer are
  // slips, and reported. Keeps the counts for the key's comment.
  bool isUnstyled(std::uint32_t c, const std::map<std::uint32_t, int>& dominant) {
    const bool named = isOneOf(folders_[c].name, kTestDataNames);
    const Tallies tallies = below(c);
    std::uint32_t total = 0;
    std::uint32_t noCandidate = 0;
    std::uint32_t failingAbove = 0;
    bool offStyle = false;
    for (const auto& [ending, tally] : tallies) {
      total += tally.total;
      noCandidate += tally.total - tally.passing(~Mask{0});
      const int rule = dominant.at(ending);
      Mask above = bit(rule);
      for (int form = kFirstForm; form < static_cast<int>(candidateText_.size()); ++form) {
        const Mask beside = form < kCandidates ? besideRules(form) : 0;
        if (beside == 0 || (beside & bit(rule)) != 0) above |= bit(form);
      }
      const std::uint32_t passing = tally.passing(above);
      failingAbove += tally.total - passing;
      offStyle = offStyle || (tally.total - passing >= kTestDataMinNames &&
                              (named || !nearlyAll(passing, tally.total)));
    }
    Unstyled& unstyled = unstyled_[c];
    if (total >= kNoRuleMinNames && noCandidate * 2 > total) {
      unstyled = Unstyled{true, false, noCandidate, total};
    } else if (offStyle && (named || inTests_[folders_[c].parent]) && !hasOwnStyle(c, dominant)) {
      unstyled = Unstyled{true, true, failingAbove, total};
    }
    return unstyled.is;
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
      if (cases != bit(above) && nearlyAll(tally.passing(cases), tally.total) &&
          tally.passing(bit(above)) * 2 < tally.total) {
        styles.push_back(Style{ending, cases, tally.total - tally.passing(bit(above))});
      }
    }
    return styles;
  }

  // A key's own folder is judged by its ".dir". Where the list fails its
  // name but the key above would pass it (or judges no folder), a regex
  // of that name alone joins the list, which passes no other name: the
  // folder's name says nothing of the names below it, and one that the
  // key above fails stays failing. False where nothing joins, or the name
  // can't stand in a regex (ownNameRegex).
  bool keepOwnName(std::uint32_t i, Choice& choice) {
    if ((ownMask_[i] & choice.mask) != 0 || ownNameRegex(folders_[i].name).empty()) return false;
    const List* above = listOf(governor_[folders_[i].parent], 0);
    if (above != nullptr && (ownMask_[i] & above->choice.mask) == 0) return false;
    choice.rules.push_back(kOwnNameRule);
    choice.mask |= kOwnNameBit;
    return true;
  }

  std::string pathOf(std::uint32_t i) const {
    std::string path = folders_[i].name;
    for (std::uint32_t j = folders_[i].parent; j != 0; j = folders_[j].parent) {
      path = folders_[j].name + kUnixSeparator + path;
    }
    return path;
  }

  std::vector<std::uint32_t> governor_;
  std::vector<bool> branched_;
  // The folders at or below a folder of tests.
  std::vector<bool> inTests_;
  // Keys given no rules, whether as test data, and their counts of names
  // that follow no style and of all names.
  struct Unstyled {
    bool is = false;
    bool testData = false;
    std::uint32_t failing = 0;
    std::uint32_t total = 0;
  };
  std::vector<Unstyled> unstyled_;
  // Each key's lists, by its folder, and where a key's list for an ending
  // stands among them (by place()).
  std::vector<std::vector<List>> lists_;
  std::unordered_map<std::uint64_t, std::size_t> listAt_;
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
