// What the parts of `quorvel --init` share: the tree that the walk gathers
// (init_gather.cc), what stays left out as it grows (init_left_out.cc),
// the candidate rules and the rule list that a tally of names follows
// (init_rules.cc), the names of the gathered tree judged (init_names.cc),
// and the keys inferred from them (init_infer.cc), which init.cc writes as
// the configuration.
//
// Every name is judged once by every candidate rule, and kept as a mask of
// the candidates that accept it. The names are kept in walk order by their
// directory, so that the names below a directory are one run of them: what
// the names of a folder follow is counted over its run alone.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "rule.h"
#include "status.h"
#include "string_set.h"

namespace quorvel {
class Env;
}  // namespace quorvel

namespace quorvel::init_internal {

template <std::size_t N>
bool isOneOf(std::string_view name, const std::string_view (&names)[N]) {
  return std::find(std::begin(names), std::end(names), name) != std::end(names);
}

// ---- The gathered tree (init_gather.cc) ----

// A directory of the tree, in walk order: a directory comes before the
// directories below it, which are the ones up to `end`.
struct Folder {
  std::uint32_t parent = 0;
  std::uint32_t end = 0;
  std::string name;
  // Its path can be a directory key: it can be written (yamlWritable), and
  // no name on the way holds a character that makes a key a pattern.
  bool keyable = false;
  // The paths of the folders below it can be keys as far as its own path
  // goes.
  bool nests = false;
};

struct FileName {
  std::uint32_t folder;
  std::size_t offset;  // In the arena of names.
  std::size_t length;
};

// A file of the tree that tells what stays left out as the tree grows: a
// marker of an ecosystem, or a .gitignore. `folder` is the path of its
// folder with "/" between names, empty for the root.
struct TreeFile {
  std::string path;  // As the walk gave it.
  std::string folder;
  std::size_t ecosystem = 0;  // Of a marker.
};

// The names of the tree that are the project's own, and the ignore entries
// for what is not.
struct GatheredTree {
  std::vector<Folder> folders;
  std::vector<FileName> files;
  std::string arena;
  std::vector<std::string> ignoreEntries;
  // Whether each of ignoreEntries is a folder.
  std::vector<bool> ignoredFolders;
  // Paths left out but for their names, which no ignore entry can hold.
  std::size_t unwritableIgnores = 0;
  // The ecosystems (by their index in ecosystems()) whose markers or
  // folders are in the tree.
  std::vector<bool> ecosystems;
  // The names of Ecosystem::anywhereFound that the tree shows.
  std::unordered_set<std::string_view> foldersFound;
  // The markers of the ecosystems that fill folders beside them, and the
  // .gitignore files, in walk order.
  std::vector<TreeFile> markers;
  std::vector<TreeFile> gitignores;

  std::string_view nameOf(const FileName& file) const {
    return std::string_view(arena).substr(file.offset, file.length);
  }
};

// A set of paths in the walk's form that a path's view finds without being
// copied.
using GitIgnoredPaths = StringSet;

// What git ignores below the working directory, in the walk's form of
// paths, and a line that tells how git took part (and, below the root of
// a work tree, a second that tells where that root is).
struct GitAnswer {
  bool used = false;
  GitIgnoredPaths ignored;
  std::string note;
};

// Asks git what it ignores below the working directory of `env`.
GitAnswer askGit(Env& env);

// Walks the tree below the working directory of `env` into `tree`, leaving
// out version-control folders, tool folders, and what `git` ignores (or,
// where git was not used, output folders). Fails with a failure of the
// walk.
Status gatherTree(Env& env, const GitAnswer& git, GatheredTree& tree);

// ---- What stays left out as the tree grows (init_left_out.cc) ----

// A pattern of a .gitignore that the configuration does not carry over,
// at its file and line, and why.
struct NotCarried {
  std::string where;
  std::string pattern;
  std::string reason;
  // The file's place among the .gitignore files, and the line.
  std::size_t file = 0;
  std::size_t line = 0;
};

// Keys that give folders no rules wherever they appear, and ignore
// entries that work before their paths exist.
struct LeftOut {
  // For the folders of the ecosystems of the tree.
  std::vector<std::string> toolKeys;
  std::vector<std::string> toolEntries;
  // The .gitignore files translated.
  std::vector<std::string> gitignoreKeys;
  std::vector<std::string> gitignoreEntries;
  std::vector<NotCarried> notCarried;
};

// What stays left out of `tree` as it grows: the folders of its
// ecosystems, and what its .gitignore files name, read through `env`. Takes
// out of tree.ignoreEntries the folders that a key of it leaves out.
LeftOut leaveOut(Env& env, GatheredTree& tree);

// ---- Candidate rules and rule lists (init_rules.cc) ----

// The rules that inference tries for each name, in the order of the bits
// of a name's mask: the case rules, then regular expressions for forms
// that no case rule describes. A regex here has no "|", and no quote, so
// that it can stand in a rule list and in single quotes.
enum Candidate : int {
  kKebab,
  kSnake,
  kCamel,
  kPascal,
  kPoint,
  kLower,
  kUpperNames,     // README, LC_MESSAGES, ISSUE_TEMPLATE, BUG-BOUNTY
  kAcronymNames,   // HTMLParser, FindGSS: only beside pascal case
  kDotNames,       // .github, .eslintrc
  kDunderNames,    // __init__, __tests__
  kLocaleNames,    // pt_BR, zh_Hans, sr@latin
  kLocalizedDocs,  // README_zh, CONTRIBUTING.zh-CN
  kPartialNames,   // _high-contrast (SCSS partials), _app, _document
  kRouteNames,     // [slug], [...slug], (group)
  kCamelAcronyms,  // getDOMNode, parseHTML: only beside camel case
  kIndexName,      // index, in a folder of PascalCase names
  kDottedKebab,    // tsconfig.base, app.config-watch: beside kebab, point case
  kDottedSnake,    // test_app.settings: beside snake, point case
  kDottedCamel,    // scale.radialLinear: beside camel, point case
  kDottedPascal,   // Microsoft.CodeAnalysis: beside pascal case
  kCandidates
};
// Beyond them, up to this many names that tools require as they are and
// that no rule passes, each a regex of its own (init_names.cc).
constexpr int kMaxFixedNames = 5;
// The rule text of each candidate.
extern const char* const kCandidateText[kCandidates];
// The case rules that say more than "lower case", the first of a list.
constexpr int kMainRules = kPoint + 1;
// A list takes at most two case rules, and regex forms after them.
constexpr int kFirstForm = kUpperNames;
using Mask = std::uint32_t;
static_assert(kCandidates + kMaxFixedNames < 31);
constexpr Mask bit(int candidate) { return static_cast<Mask>(1u << candidate); }
constexpr Mask kCaseRules = bit(kLower + 1) - 1;
// The case rules that a form is offered beside, or none for a form that
// may stand beside any.
Mask besideRules(int form);
// Set in a mask, and in a list's, for the name of a key's own folder where
// the list holds a regex of that name alone (init_infer.cc).
constexpr Mask kOwnNameBit = bit(31);

// "Nearly all" of a count, as a key's list must pass, and as the names of
// a folder with a style of their own must follow it: nine in ten, or all
// but one of five or more (one slip among a few names).
constexpr bool nearlyAll(std::uint32_t passing, std::uint32_t total) {
  return std::uint64_t{passing} * 10 >= std::uint64_t{total} * 9 ||
         (total >= 5 && passing + 1 >= total);
}

// Judges a name by every candidate rule, through the rules themselves.
class Judge {
 public:
  Judge();
  Mask mask(std::string_view name) const;

 private:
  std::vector<std::unique_ptr<Rule>> owned_;
  Rule* rules_[kCandidates];
};

// How often each candidate's masks occur among the names of one ending.
struct Tally {
  std::vector<std::pair<Mask, std::uint32_t>> masks;
  std::uint32_t total = 0;

  void add(Mask mask, std::uint32_t count = 1) {
    total += count;
    for (auto& entry : masks) {
      if (entry.first == mask) {
        entry.second += count;
        return;
      }
    }
    masks.emplace_back(mask, count);
  }
  // The names that at least one rule of `list` passes.
  std::uint32_t passing(Mask list) const {
    std::uint32_t count = 0;
    for (const auto& [mask, n] : masks) {
      if ((mask & list) != 0) count += n;
    }
    return count;
  }
  // The names that every rule of `rules` passes.
  std::uint32_t passingAll(Mask rules) const {
    std::uint32_t count = 0;
    for (const auto& [mask, n] : masks) {
      if ((mask & rules) == rules) count += n;
    }
    return count;
  }
};

// Ending number to tally; 0 is ".dir".
using Tallies = std::map<std::uint32_t, Tally>;

// The order in which equally good case rules are preferred for an ending
// (a name such as "index" passes all but pascal case): the ecosystems
// whose file names are snake_case prefer it; other endings prefer the rule
// that most file names of the tree follow.
using Preference = std::array<int, kMainRules>;
constexpr Preference kKebabFirst = {kKebab, kSnake, kCamel, kPascal, kPoint};
constexpr Preference kSnakeFirst = {kSnake, kKebab, kCamel, kPascal, kPoint};
bool isSnakeEnding(std::string_view ending);

// The case rule of `order` that passes the most names.
int bestMainRule(const Tally& tally, const Preference& order);

// An inferred rule list: its candidates in the order written.
struct Choice {
  std::vector<int> rules;
  Mask mask = 0;
};

// The rule list for `tally`, of the first `candidates` candidates.
Choice chooseList(const Tally& tally, const Preference& order, int candidates);

// ---- The names, judged (init_names.cc) ----

// The endings that a file name may be judged by: its last part, and the
// last two and three parts when a name stands before them and the parts
// before the last are tags (".test.ts", ".styles.spec.tsx",
// ".spec.ts.snap"). Empty when none.
struct NameEndings {
  std::string_view single;
  std::string_view twoPart;
  std::string_view threePart;
};
NameEndings endingsOf(std::string_view name);

// The names of the gathered tree as the inference counts them: each
// folder's own name, and each file's stem before the ending chosen for it,
// judged once by every candidate into a mask. The endings are chosen over
// the whole tree and numbered in byte order after ".dir", which is 0. The
// names are sorted by folder, and each folder's end set, so that the names
// at and below folder `i` are those from namesStart_[i] up to
// namesStart_[folders_[i].end]. The inference of the keys (init_infer.cc)
// is built on it.
class JudgedNames {
 protected:
  JudgedNames(GatheredTree& tree, const Judge& judge);

  struct Name {
    std::uint32_t folder;
    std::uint32_t ending;
    Mask mask;
    std::uint32_t file = 0;  // Of the tree's files, for a file's name.
  };

  // The mask of a folder's name or a file's stem. Names recur (index,
  // test, utils): each is judged once.
  Mask maskOf(std::string_view name);
  // The order of equally good case rules for the names of `ending`.
  const Preference& preferenceFor(std::uint32_t ending) const;
  // Folders are named as the files of the ending most names have.
  const Preference& dirPreference(const Tallies& tallies) const;

  const GatheredTree& tree_;
  std::vector<Folder>& folders_;
  std::unordered_map<std::string_view, std::uint32_t> endingNumbers_;
  std::vector<std::string> endings_;
  std::vector<Name> names_;
  std::vector<std::uint32_t> namesStart_;
  // The mask of each folder's own name.
  std::vector<Mask> ownMask_;
  // The rule text of each bit of a mask: the candidates, then the names
  // that tools require.
  std::vector<std::string> candidateText_;
  Preference treePreference_ = kKebabFirst;

 private:
  void chooseEndings(const GatheredTree& tree);
  void judgeNames(const GatheredTree& tree);
  void addFixedNames(const GatheredTree& tree);
  std::string_view stemOf(const GatheredTree& tree, std::size_t n) const;
  void choosePreference();

  const Judge& judge_;
  std::unordered_map<std::string_view, Mask> masks_;
  std::vector<std::string_view> fileEndings_;
};

// ---- The keys (init_infer.cc) ----

// One entry of a key: an ending (or ".dir"), its rule texts in the order
// written, and how many of the names that it judges pass them.
struct InferredList {
  std::string ending;
  std::vector<std::string> rules;
  // Only case rules, which can be written without quotes.
  bool plain = true;
  std::uint32_t passing = 0;
  std::uint32_t total = 0;
  // What the comment adds to the counts.
  enum class Note {
    kNone,
    // Every name passes every case rule but pascal case (one-word names):
    // the rule is the one of the tree's other names.
    kUndecided,
    // The key above's list, repeated so that the names keep it.
    kRepeated,
  };
  Note note = Note::kNone;
};

// A key: its folder's path below the root, names joined by "/" (empty for
// the root), and its entries. The root's key comes first, then the
// folders' in walk order.
struct InferredKey {
  std::string path;
  bool top = false;  // A folder right below the root.
  std::vector<InferredList> lists;
  // Given no rules ({}) since most of its names follow no one style: how
  // many of them fail, of how many. Test data's fail the best lists of
  // their endings; others' pass no candidate (exports of a design tool).
  bool unstyled = false;
  bool testData = false;
  std::uint32_t unstyledFailing = 0;
  std::uint32_t unstyledTotal = 0;
};

struct InferredKeys {
  std::vector<InferredKey> keys;
  // The folders whose names follow a style of their own that got no key,
  // since no key can hold their paths.
  std::size_t unkeyable = 0;
};

// The keys for the gathered tree, which has at least its root folder.
InferredKeys inferKeys(GatheredTree& tree);

}  // namespace quorvel::init_internal
