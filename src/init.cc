// `quorvel --init`: the walk that gathers the tree's names, the choice of
// file endings, the inference of a rule list for each ending and ".dir",
// folders with a style of their own, and the writing of the configuration.
//
// Every name is judged once by every candidate rule, and kept as a mask of
// the candidates that accept it. The names are kept in walk order by their
// directory, so that the names below a directory are one run of them: what
// the names of a folder follow is counted over its run alone.
#include "init.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <map>
#include <memory>
#include <set>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "config.h"
#include "error.h"
#include "linter.h"
#include "log.h"
#include "os.h"
#include "project_folders.h"
#include "rule.h"
#include "unicode.h"
#include "walk.h"
#include "yaml_write.h"

namespace quorvel {
namespace {

constexpr std::string_view kConfigName = ".quorvel.yml";

template <std::size_t N>
bool isOneOf(std::string_view name, const std::string_view (&names)[N]) {
  return std::find(std::begin(names), std::end(names), name) != std::end(names);
}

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
  kUpperNames,   // README, LC_MESSAGES, ISSUE_TEMPLATE, BUG-BOUNTY
  kAcronymNames, // HTMLParser, FindGSS: only beside pascal case
  kDotNames,     // .github, .eslintrc
  kDunderNames,  // __init__, __tests__
  kLocaleNames,  // pt_BR, zh_Hans, sr@latin
  kCandidates
};
// Beyond them, up to this many names that tools require as they are and
// that no rule passes, each a regex of its own, where they recur in this
// many folders. Only these: a name that merely recurs may be the tree's
// own mistake, repeated.
constexpr int kMaxFixedNames = 5;
constexpr std::uint32_t kFixedNameRepeats = 3;
constexpr std::string_view kToolNames[] = {"CMakeLists",  "CMakePresets", "CMakeUserPresets",
                                           "CTestConfig", "CTestCustom",  "IDEWorkspaceChecks"};
// How many times over the names of a tree the search for folders with a
// style of their own may count them.
constexpr std::size_t kTallyBudget = 64;
constexpr const char* kCandidateText[kCandidates] = {
    "kebabcase",
    "snakecase",
    "camelcase",
    "pascalcase",
    "pointcase",
    "lowercase",
    "regex:[A-Z][A-Z0-9]*([_-][A-Z0-9]+)*",
    "regex:[A-Z][A-Za-z0-9]*",
    "regex:\\.[a-z0-9]+([._-][a-z0-9]+)*",
    "regex:__[a-z0-9]+(_[a-z0-9]+)*__",
    "regex:[a-z]{2,3}([_-][A-Z0-9][A-Za-z0-9]{1,3})?(@[a-z]+)?",
};
// The case rules that say more than "lower case", the first of a list.
constexpr int kMainRules = kPoint + 1;
// A list takes at most two case rules, and regex forms after them.
constexpr int kFirstForm = kUpperNames;

using Mask = std::uint16_t;
static_assert(kCandidates + kMaxFixedNames <= 16);
constexpr Mask bit(int candidate) { return static_cast<Mask>(1u << candidate); }

// Judges a name by every candidate rule, through the rules themselves.
class Judge {
 public:
  Judge() {
    for (int i = 0; i < kCandidates; ++i) {
      const std::string_view text = kCandidateText[i];
      const std::size_t colon = text.find(':');
      rules_[i] = copyRule(findRule(text.substr(0, colon)), owned_);
      if (colon != std::string_view::npos) {
        (void)rules_[i]->SetParameters({std::string(text.substr(colon + 1))});
      }
    }
  }

  Mask mask(std::string_view name) const {
    Mask mask = 0;
    for (int i = 0; i < kCandidates; ++i) {
      Result<bool> valid = rules_[i]->Validate(name);
      if (valid.ok() && valid.value()) mask |= bit(i);
    }
    // A leading dot is no separator of words: ".github" counts for the
    // dot form, not for point or lower case, which would otherwise look
    // as common as the names of the rest of the tree.
    if (!name.empty() && name[0] == '.') mask &= static_cast<Mask>(~(bit(kPoint) | bit(kLower)));
    return mask;
  }

 private:
  std::vector<std::unique_ptr<Rule>> owned_;
  Rule* rules_[kCandidates];
};

// A set of paths that a path's view finds without being copied.
struct PathHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view path) const { return std::hash<std::string_view>()(path); }
};
using PathSet = std::unordered_set<std::string, PathHash, std::equal_to<>>;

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

// The walk's visitor: keeps the folders and the file names, and leaves out
// what is not the project's.
class GatherVisitor final : public WalkVisitor {
 public:
  GatherVisitor(const PathSet* gitIgnored, bool outputFoldersOut)
      : gitIgnored_(gitIgnored), outputFoldersOut_(outputFoldersOut) {}

  Status visit(std::string_view path, std::size_t depth, EntryKind kind) override {
    if (depth == 0) {
      folders.push_back(Folder{0, 0, "", true, true});
      stack_.assign(1, 0);
      return Status();
    }
    const std::string_view name = baseName(path);
    if (leftOut(path, name, kind == EntryKind::kDirectory)) {
      std::string entry = ignoreEntry(path);
      // What no ignore entry can name stays in, and is judged.
      if (yamlWritable(entry)) {
        ignoreEntries.push_back(std::move(entry));
        return Status();
      }
      ++unwritableIgnores;
    }
    const std::uint32_t parent = stack_[depth - 1];
    if (kind == EntryKind::kDirectory) {
      stack_.resize(depth);
      stack_.push_back(static_cast<std::uint32_t>(folders.size()));
      // A key's path is written with "/" between its names, and a path
      // that holds one can't be written with escapes.
      const bool free = (parent == 0 || folders[parent].nests) &&
                        name.find_first_of("*{}") == std::string_view::npos;
      part_.assign(parent == 0 ? "" : "/");
      part_.append(name);
      const bool keyable = free && yamlWritable(part_);
      part_.assign(name);
      part_.push_back('/');
      folders.push_back(Folder{parent, 0, std::string(name), keyable, free && yamlWritable(part_)});
    } else if (kind != EntryKind::kUnknown) {
      files.push_back(FileName{parent, arena.size(), name.size()});
      arena.append(name);
    }
    return Status();
  }

  bool skipsEntries(std::string_view path) const override {
    return leftOut(path, baseName(path), true) && yamlWritable(ignoreEntry(path));
  }

  std::vector<Folder> folders;
  std::vector<FileName> files;
  std::string arena;
  std::vector<std::string> ignoreEntries;
  // Paths left out but for their names, which no ignore entry can hold.
  std::size_t unwritableIgnores = 0;

 private:
  // The ignore entry of the walked path `path`.
  static std::string ignoreEntry(std::string_view path) {
    std::string entry(path);
    if (kSeparator != '/') std::replace(entry.begin(), entry.end(), kSeparator, '/');
    return entry;
  }

  bool leftOut(std::string_view path, std::string_view name, bool isDir) const {
    if (isVersionControlName(name)) return true;
    if (isDir && (isToolFolder(name) || (outputFoldersOut_ && isOutputFolder(name)))) {
      return true;
    }
    return gitIgnored_ != nullptr && gitIgnored_->find(path) != gitIgnored_->end();
  }

  const PathSet* gitIgnored_;
  bool outputFoldersOut_;
  std::vector<std::uint32_t> stack_;
  std::string part_;
};

// What git ignores below the working directory, in the walk's form of
// paths, and a line that tells how git took part.
struct GitAnswer {
  bool used = false;
  PathSet ignored;
  std::string note;
};

// How long git may take to answer. ls-files lists every folder outside the
// index that no ignore rule leaves out, and reads each .gitignore on its
// way: with the tree in the cache, 20,000 folders of 200,000 files take
// some 0.2 s, but with a cold cache each folder may cost a read of the
// disk (a seek of some 10 ms on a spinning one), so that a large tree takes
// seconds on a solid-state disk and tens of them on a spinning one. A git
// stopped early costs only what it would have left out, and this is the
// wait that a tree which blocks git imposes: a minute.
constexpr std::chrono::seconds kGitTimeLimit{60};

// git reads settings that the tree brings: its .git/config (or that of the
// repository that a ".git" file names, anywhere), the files that includes,
// its info folder. None of them may make git run a program. Those that
// `ls-files` could run are overridden on the command line, which git reads
// last: the file-system monitor (the empty value is false to every git that
// knows the setting), hooks (post-index-change runs where the index is
// written) and the pager; and a bare repository is taken for one only when
// named, never found. The environment stops what no single setting can:
// with no transport allowed, the fetch that a partial clone makes for what
// it lacks (ls-files reads the trees of a sparse index, and a .gitignore
// kept in the index alone) starts no ssh, remote helper, upload-pack,
// proxy, askpass or credential helper, and newer gits try none; no prompt,
// pager or editor either. ls-files converts no content and shows no
// differences, so filter drivers, textconv and external diffs don't apply.
// The rest of the environment (GIT_DIR, GIT_CONFIG_*) is the user's, which
// a tree can't set.
//
// git may still wait forever on what the tree gives it to read (a FIFO
// named .gitignore, or one that an include of .git/config names, or a
// terminal), which no setting prevents: it is stopped after kGitTimeLimit.
GitAnswer askGit(Env& env) {
  GitAnswer answer;
  Result<ProgramOutput> run = env.runProgram(
      {"git", "--no-pager", "-c", "core.fsmonitor=", "-c", "core.hooksPath=/dev/null", "-c",
       "safe.bareRepository=explicit", "ls-files", "-z", "--others", "--ignored",
       "--exclude-standard", "--directory"},
      {"GIT_ALLOW_PROTOCOL=", "GIT_NO_LAZY_FETCH=1", "GIT_TERMINAL_PROMPT=0", "GIT_PAGER=cat",
       "GIT_EDITOR=:", "GIT_SEQUENCE_EDITOR=:"},
      kGitTimeLimit);
  if (!run.ok()) {
    answer.note = "git: not run (" + run.status().message() + "); only the usual folders are left out.";
    return answer;
  }
  if (run.value().status != 0) {
    answer.note = "git: no git work tree here (git ls-files failed); only the usual folders are left out.";
    return answer;
  }
  answer.used = true;
  const std::string& out = run.value().out;
  for (std::size_t start = 0; start < out.size();) {
    std::size_t end = out.find('\0', start);
    if (end == std::string::npos) end = out.size();
    std::string path = out.substr(start, end - start);
    while (!path.empty() && path.back() == '/') path.pop_back();
    if (kSeparator != '/') std::replace(path.begin(), path.end(), '/', kSeparator);
    if (!path.empty()) answer.ignored.insert(std::move(path));
    start = end + 1;
  }
  answer.note = "git: what git ignores is left out too (" + std::to_string(answer.ignored.size()) +
                " paths).";
  return answer;
}

// Single-part endings are kept when they look like file types; a
// two-part ending such as ".test.ts" becomes an ending of its own when it
// is common, or one of the well-known ones.
bool isEndingPart(std::string_view part) {
  if (part.empty() || part.size() > 16) return false;
  const auto alnum = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  };
  if (!alnum(part[0])) return false;
  return std::all_of(part.begin(), part.end(), [&](char c) { return alnum(c) || c == '_' || c == '-' || c == '+'; });
}
bool isTagPart(std::string_view part) {
  return !part.empty() && part.size() <= 12 &&
         std::all_of(part.begin(), part.end(), [](char c) { return c >= 'a' && c <= 'z'; });
}
constexpr std::string_view kWellKnownTags[] = {"test", "spec", "d", "config", "min", "module", "stories", "e2e"};
constexpr std::uint32_t kCommonTag = 3;

// The two endings that a file name may be judged by: its last part, and
// the last two parts when a name stands before them. Empty when none.
struct Endings {
  std::string_view single;
  std::string_view twoPart;
};
Endings endingsOf(std::string_view name) {
  Endings endings;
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
constexpr std::string_view kSnakeEndings[] = {".py", ".pyi", ".pyx", ".pxd", ".rb", ".rake", ".rs",
                                              ".c", ".h", ".cc", ".cpp", ".cxx", ".hpp", ".hh",
                                              ".go", ".ex", ".exs", ".erl", ".hrl", ".sql", ".pl",
                                              ".pm", ".lua", ".ml", ".mli", ".zig", ".nim", ".po"};
bool isSnakeEnding(std::string_view ending) { return isOneOf(ending, kSnakeEndings); }

// The case rule of `order` that passes the most names. Point case, which
// passes one-word names as the others do, leads only where it passes
// clearly more than they do: not for one "jquery.min" among "index" names.
int bestMainRule(const Tally& tally, const Preference& order) {
  int best = -1;
  std::uint32_t bestCount = 0;
  for (const int rule : order) {
    const std::uint32_t count = tally.passing(bit(rule));
    if (rule != kPoint && (best < 0 || count > bestCount)) {
      best = rule;
      bestCount = count;
    }
  }
  const std::uint32_t pointCount = tally.passing(bit(kPoint));
  if (pointCount >= bestCount + std::max<std::uint32_t>(2, tally.total / 20)) best = kPoint;
  return best;
}

// An inferred rule list: its candidates in the order written.
struct Choice {
  std::vector<int> rules;
  Mask mask = 0;
};

// The rule list for `tally`: the case rule that the most names follow;
// the regex forms that pass names it fails; a second case rule where more
// than one name in fifty would fail without it and it passes at least two
// of them and one name in twenty.
Choice chooseList(const Tally& tally, const Preference& order, int candidates) {
  Choice choice;
  const int first = bestMainRule(tally, order);
  choice.rules.push_back(first);
  choice.mask = bit(first);
  for (int form = kFirstForm; form < candidates; ++form) {
    if (form == kAcronymNames) continue;
    if (tally.passing(choice.mask | bit(form)) > tally.passing(choice.mask)) {
      choice.rules.push_back(form);
      choice.mask |= bit(form);
    }
  }
  const std::uint32_t failing = tally.total - tally.passing(choice.mask);
  if (failing > tally.total / 50) {
    // Lower case passes nearly anything: a rule that says more is taken
    // unless lower case passes clearly more names.
    int second = -1;
    std::uint32_t gained = 0;
    for (int rule = 0; rule < kMainRules; ++rule) {
      const std::uint32_t gain = tally.passing(choice.mask | bit(rule)) - tally.passing(choice.mask);
      if (gain > gained) {
        second = rule;
        gained = gain;
      }
    }
    const std::uint32_t lowerGain = tally.passing(choice.mask | bit(kLower)) - tally.passing(choice.mask);
    if (lowerGain * 4 > gained * 5) {
      second = kLower;
      gained = lowerGain;
    }
    if (second >= 0 && gained >= std::max<std::uint32_t>(2, tally.total / 20)) {
      if (second == kLower && (first == kKebab || first == kSnake || first == kPoint)) {
        // Lower case passes every name that these pass.
        choice.rules.front() = kLower;
        choice.mask = static_cast<Mask>((choice.mask & ~bit(first)) | bit(kLower));
      } else {
        choice.rules.insert(choice.rules.begin() + 1, second);
        choice.mask |= bit(second);
      }
    }
  }
  // Pascal case refuses runs of capitals; beside it, a form that lets them
  // through passes names such as HTMLParser.
  if ((choice.mask & bit(kPascal)) != 0 &&
      tally.passing(choice.mask | bit(kAcronymNames)) > tally.passing(choice.mask)) {
    choice.rules.push_back(kAcronymNames);
    choice.mask |= bit(kAcronymNames);
  }
  // The forms are kept only where they still pass a name of their own.
  for (std::size_t i = choice.rules.size(); i-- > 1;) {
    const int rule = choice.rules[i];
    const Mask without = static_cast<Mask>(choice.mask & ~bit(rule));
    if (rule >= kFirstForm && tally.passing(without) == tally.passing(choice.mask)) {
      choice.rules.erase(choice.rules.begin() + static_cast<std::ptrdiff_t>(i));
      choice.mask = without;
    }
  }
  // Where the forms pass every name that the case rule passes, the case
  // rule says nothing (README.md: only the upper-case form).
  if (choice.rules.size() > 1 && choice.rules[0] < kFirstForm && choice.rules[1] >= kFirstForm &&
      tally.passing(static_cast<Mask>(choice.mask & ~bit(choice.rules[0]))) == tally.passing(choice.mask)) {
    choice.mask &= static_cast<Mask>(~bit(choice.rules[0]));
    choice.rules.erase(choice.rules.begin());
  }
  return choice;
}

std::string listText(const Choice& choice, const std::vector<std::string>& candidateText) {
  std::string text;
  bool plain = true;
  for (const int rule : choice.rules) {
    if (!text.empty()) text += " | ";
    text += candidateText[rule];
    plain = plain && rule < kFirstForm;
  }
  return plain ? text : "'" + text + "'";
}

// The inference over the gathered tree.
class Inferrer {
 public:
  Inferrer(GatherVisitor& tree, const Judge& judge)
      : tree_(tree), judge_(judge), folders_(tree.folders) {
    chooseEndings(tree);
    judgeNames(tree);
  }

  // The "ls" part of the configuration.
  std::string lsText() {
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

    // The root's endings come first. A folder at the top named as one of
    // them gets a pattern key that only its name matches: a key of that
    // text would replace the ending's entry.
    std::unordered_set<std::string_view> rootEndings;
    std::string rootKeys;
    std::string folderKeys;
    for (std::uint32_t i = 0; i < folders_.size(); ++i) {
      if (!branched_[i]) continue;
      const std::string_view indent = i == 0 ? "  " : "    ";
      std::string keys;
      for (const List& list : lists[i]) {
        const Tally& tally = list.counted;
        // No name has it: it goes, and judges none.
        if (tally.total == 0) continue;
        const std::string& ending = endings_[list.ending];
        if (i == 0) rootEndings.insert(ending);
        keys += std::string(indent) + *yamlKey(ending, indent) + " " +
                listText(list.choice, candidateText_) + "  # " +
                std::to_string(tally.passing(list.choice.mask)) + " of " +
                std::to_string(tally.total) + (tally.total == 1 ? " name\n" : " names\n");
      }
      if (i == 0) {
        rootKeys = std::move(keys);
        continue;
      }
      std::string key = pathOf(i);
      if (folders_[i].parent == 0 && rootEndings.count(key) != 0) key = "{" + key + "}";
      // A keyable folder's path can be written.
      folderKeys += "  " + *yamlKey(key, "  ") + (keys.empty() ? " {}\n" : "\n" + keys);
    }
    if (rootKeys.empty() && folderKeys.empty()) return "ls: {}\n";
    return "ls:\n" + rootKeys + folderKeys;
  }

  // The folders whose names follow a style of their own that got no key,
  // since no key can hold their paths.
  std::size_t unkeyable() const { return unkeyable_; }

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
      const std::string_view name = std::string_view(tree_.arena).substr(file.offset, file.length);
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

  void chooseEndings(const GatherVisitor& tree) {
    std::unordered_map<std::string_view, std::uint32_t> twoPart;
    for (const FileName& file : tree.files) {
      const Endings endings = endingsOf(std::string_view(tree.arena).substr(file.offset, file.length));
      if (!endings.twoPart.empty()) ++twoPart[endings.twoPart];
    }
    std::unordered_set<std::string_view> chosenTwoPart;
    std::unordered_set<std::string_view> singles;
    for (const FileName& file : tree.files) {
      singles.insert(endingsOf(std::string_view(tree.arena).substr(file.offset, file.length)).single);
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
      const Endings endings = endingsOf(std::string_view(tree.arena).substr(file.offset, file.length));
      std::string_view ending = chosenTwoPart.count(endings.twoPart) != 0 ? endings.twoPart : endings.single;
      // The names of folders have that key: files that end so are judged
      // with them (see recount).
      if (ending == kDirKey) ending = {};
      if (!ending.empty() && numbers.emplace(ending, 0).second) seen.push_back(ending);
      fileEndings_.push_back(ending);
    }
    // Numbered in byte order, after ".dir".
    std::sort(seen.begin(), seen.end());
    endings_.assign(1, ".dir");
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

  void judgeNames(const GatherVisitor& tree) {
    // Every folder's own name, then the files, sorted by folder: the names
    // below a folder are then those of the folders up to its end.
    for (std::uint32_t i = 1; i < folders_.size(); ++i) {
      names_.push_back(Name{i, 0, maskOf(folders_[i].name)});
    }
    for (std::size_t f = 0; f < tree.files.size(); ++f) {
      if (fileEndings_[f].empty()) continue;
      const FileName& file = tree.files[f];
      const std::string_view name = std::string_view(tree.arena).substr(file.offset, file.length);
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
  void addFixedNames(const GatherVisitor& tree) {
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
  std::string_view stemOf(const GatherVisitor& tree, std::size_t n) const {
    const Name& name = names_[n];
    if (name.ending == 0) return folders_[name.folder].name;
    const FileName& file = tree.files[name.file];
    return std::string_view(tree.arena).substr(file.offset, file.length - endings_[name.ending].size());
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
      dominant[ending] = bestMainRule(tally, ending == 0 ? dirPreference(all) : preferenceFor(ending));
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
      path = folders_[j].name + "/" + path;
    }
    return path;
  }

  const GatherVisitor& tree_;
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

Result<Inference> inferConfig(Env& env) {
  Inference inference;
  GitAnswer git = askGit(env);
  inference.gitNote = git.note;
  GatherVisitor visitor(git.used ? &git.ignored : nullptr, !git.used);
  WalkOptions options;
  options.env = &env;
  if (Status s = walkTree(kRootPath, visitor, options); !s.ok()) return s;
  // The configuration file is a name of the tree once it is written, and
  // judged where ".yml" is an ending.
  const bool ymlFiles = std::any_of(visitor.files.begin(), visitor.files.end(), [&](const FileName& file) {
    return endingsOf(std::string_view(visitor.arena).substr(file.offset, file.length)).single == ".yml";
  });
  if (!visitor.folders.empty() && ymlFiles) {
    visitor.files.push_back(FileName{0, visitor.arena.size(), kConfigName.size()});
    visitor.arena.append(kConfigName);
  }

  std::string& text = inference.config;
  text =
      "# Inferred by quorvel --init from the names below this folder. Each key's\n"
      "# comment tells how many of the names it judges pass its rules; names with\n"
      "# none of these endings are not judged.\n";
  if (!visitor.folders.empty()) {
    const Judge judge;
    Inferrer inferrer(visitor, judge);
    text += inferrer.lsText();
    inference.unkeyableFolders = inferrer.unkeyable();
  }
  text += "ignore:\n";
  // git's own names are left out even where git comes later.
  std::vector<std::string>& entries = visitor.ignoreEntries;
  if (std::find(entries.begin(), entries.end(), ".git") == entries.end()) {
    entries.insert(entries.begin(), ".git");
  }
  // The visitor kept only entries that can be written.
  for (const std::string& entry : entries) text += "  - " + *yamlScalar(entry) + "\n";
  inference.unwritableIgnores = visitor.unwritableIgnores;
  return inference;
}

Result<std::string> runInit(Env& env, const std::string& path) {
  // Nothing is walked or run for a file that won't be written; the create
  // at the end still refuses one made in the meantime.
  if (env.statPath(path, false).ok()) return fileExists(path);
  Result<Inference> inferred = inferConfig(env);
  if (!inferred.ok()) return inferred.status();
  const Inference& inference = inferred.value();

  Config config;
  std::string normalized = inference.config;
  normalizeConfig(normalized.data(), normalized.size(), kUnixSeparator, kSeparator);
  if (Status s = decodeConfig(normalized, config); !s.ok()) return s;
  if (Status s = env.createNewFile(path, inference.config); !s.ok()) return s;

  Linter linter(&env);
  if (Status s = linter.Run(config); !s.ok()) return s;

  std::string out = "Wrote " + path + ":\n\n" + inference.config + "\n" + inference.gitNote + "\n";
  if (inference.unwritableIgnores > 0) {
    out += std::to_string(inference.unwritableIgnores) +
           " paths to leave out have names that a configuration can't hold; they are judged.\n";
  }
  if (inference.unkeyableFolders > 0) {
    out += std::to_string(inference.unkeyableFolders) +
           " folders with a style of their own have paths that no key can hold; the keys above "
           "judge their names.\n";
  }
  const auto& errors = linter.getErrors();
  if (errors.empty()) {
    out += "A run with it reports no name now, and exits with status 0.\n";
    return out;
  }
  out += "A run with it reports " + std::to_string(errors.size()) +
         (errors.size() == 1 ? " name" : " names") + " now, and exits with status 1:\n";
  ReportFormatter report;
  const std::time_t now = std::time(nullptr);
  for (const auto& error : errors) out += formatLogLine(now, report.line(*error));
  return out;
}

}  // namespace quorvel
