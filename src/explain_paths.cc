// `quorvel --explain PATH...`: each path given placed in the tree, the
// governed walk restricted to the folders on the way to the paths, and one
// answer for each path, from what that walk saw of it.
#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "explain.h"
#include "explain_internal.h"
#include "glob_walk.h"
#include "governed_walk.h"
#include "ignore.h"
#include "judging.h"
#include "log.h"
#include "os.h"
#include "string_set.h"
#include "unjudged.h"
#include "walk.h"

namespace quorvel {

namespace {

bool isSlash(char c) { return c == kUnixSeparator || c == kSeparator; }

// Where a path given on the command line stands in the tree: its walked
// path ("." for the root), or, empty, why it names nothing that the walk
// meets. An absolute path counts only inside the working directory
// `workingDir`.
std::string placeInTree(std::string_view given, std::string_view workingDir, std::string* walked) {
  walked->clear();
  if (given.empty()) return "an empty path names nothing";
  const bool drive =
      kSeparator == '\\' && given.size() >= 3 && given[1] == ':' && isSlash(given[2]);
  std::string_view rest = given;
  if (isSlash(given.front()) || drive) {
    std::size_t end = workingDir.size();
    while (end > 0 && isSlash(workingDir[end - 1])) --end;
    const std::string_view root = workingDir.substr(0, end);
    // Windows names the working directory in any case of its letters.
    auto same = [](char a, char b) {
      if (kSeparator != '\\') return a == b;
      auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
      return lower(a) == lower(b) || (isSlash(a) && isSlash(b));
    };
    if (root.empty() || rest.size() < root.size() ||
        !std::equal(root.begin(), root.end(), rest.begin(), same) ||
        (rest.size() > root.size() && !isSlash(rest[root.size()]))) {
      return "outside the tree: the walk starts from the working directory " + quoted(workingDir);
    }
    rest.remove_prefix(root.size());
  }
  if (const DotDot steps = stepsThroughDotDot(rest); steps == DotDot::kOut) {
    return "outside the tree: it leaves the working directory through `..`";
  } else if (steps == DotDot::kWithin) {
    return "it steps back through `..`, which the walk never does: name it by its path without "
           "`..`";
  }
  for (std::size_t at = 0; at <= rest.size();) {
    std::size_t end = at;
    while (end < rest.size() && !isSlash(rest[end])) ++end;
    const std::string_view part = rest.substr(at, end - at);
    if (!part.empty() && part != ".") {
      if (!walked->empty()) walked->push_back(kSeparator);
      walked->append(part);
    }
    at = end + 1;
  }
  if (walked->empty()) *walked = kRootPath;
  return std::string();
}

// What the restricted walk saw of one entry on the way to a path asked
// about.
struct SeenEntry {
  bool seen = false;
  EntryKind kind = EntryKind::kUnknown;
  const RuleMap* rules = nullptr;
  const RuleMap* replaced = nullptr;
  const RuleMap::value_type* list = nullptr;  // What judged it; null: nothing.
  std::string name;                           // The name judged.
  bool failed = false;
  std::string cannotJudge;  // A rule's failure to judge the name.
};

// The paths asked about and the folders on the way to them, as a tree of
// their components, so that a path costs its length to add and to look up,
// however deep it is. Lookups may come from any thread; only entry() of
// the walk's handler, on the walk's thread, changes what a node saw.
class PathsOnTheWay {
 public:
  struct Node {
    StringMap<std::size_t> children;
    bool listed = false;  // The walk lists its entries.
    bool asked = false;
    SeenEntry seen;
  };

  PathsOnTheWay() : nodes_(1) {}

  // Adds the walked path `path` ("." for the root), and the folders above
  // it, whose entries the walk lists.
  Node& add(std::string_view path) {
    std::size_t at = 0;
    if (path == kRootPath) return nodes_[0];
    for (std::size_t start = 0; start <= path.size();) {
      const std::size_t end = std::min(path.find(kSeparator, start), path.size());
      nodes_[at].listed = true;
      const std::string_view part = path.substr(start, end - start);
      auto it = nodes_[at].children.find(part);
      if (it == nodes_[at].children.end()) {
        nodes_[at].children.emplace(std::string(part), nodes_.size());
        at = nodes_.size();
        nodes_.emplace_back();
      } else {
        at = it->second;
      }
      start = end + 1;
    }
    return nodes_[at];
  }

  // The node of the walked path `path`, or null; `deepest`, when not
  // null, gets the deepest node on its way that the walk saw, and its
  // path's length.
  const Node* find(std::string_view path, const Node** deepest = nullptr,
                   std::size_t* deepestLength = nullptr) const {
    const Node* node = &nodes_[0];
    if (deepest != nullptr) {
      *deepest = node->seen.seen ? node : nullptr;
      *deepestLength = 0;
    }
    if (path == kRootPath) return node;
    for (std::size_t start = 0; start <= path.size();) {
      const std::size_t end = std::min(path.find(kSeparator, start), path.size());
      auto it = node->children.find(path.substr(start, end - start));
      if (it == node->children.end()) return nullptr;
      node = &nodes_[it->second];
      if (deepest != nullptr && node->seen.seen && end < path.size()) {
        *deepest = node;
        *deepestLength = end;
      }
      start = end + 1;
    }
    return node;
  }
  Node* find(std::string_view path) {
    return const_cast<Node*>(static_cast<const PathsOnTheWay*>(this)->find(path));
  }

  bool empty() const { return nodes_.size() == 1 && !nodes_[0].asked; }
  void forget() {
    for (Node& node : nodes_) node.seen = SeenEntry();
  }

 private:
  // Never shrinks: the children name their nodes by position.
  std::vector<Node> nodes_;
};

// The handler of the walk restricted to the paths asked about: the entries
// on the way to them are governed and recorded, and the paths themselves
// judged by the linter.
struct PathWalk {
  PathsOnTheWay* way;
  Linter* linter;

  static constexpr bool kTracksReplaced = true;
  bool onTheWay(std::string_view path) const {
    return static_cast<const PathsOnTheWay*>(way)->find(path) != nullptr;
  }
  bool entersDir(std::string_view path) const {
    const PathsOnTheWay::Node* node = static_cast<const PathsOnTheWay*>(way)->find(path);
    return node != nullptr && node->listed;
  }

  Status entry(const GovernedEntry& entry) {
    PathsOnTheWay::Node* node = way->find(entry.path);
    if (node == nullptr) return Status();
    SeenEntry& at = node->seen;
    at.seen = true;
    at.kind = entry.kind;
    at.rules = entry.rules;
    at.replaced = entry.replaced;
    at.list = entry.judging.list;
    at.name = std::string(entry.judging.name);
    if (at.list == nullptr || !node->asked) return Status();
    const std::size_t recorded = linter->Errors.size();
    if (Status s = linter->validateWalked(entry.judging, entry.path); !s.ok()) {
      at.cannotJudge = escapeControls(s.message());
    } else {
      at.failed = linter->Errors.size() != recorded;
    }
    return Status();
  }
};

// The place in the ignore list of the entry that leaves out the walked
// path `walked`, the one that the walk meets first; npos when none does.
// An entry ignores a path when it equals the path or one of its leading
// runs of whole components (the empty run included), bare or with "./".
std::size_t ignoringEntry(const std::vector<std::string>& entries, std::string_view walked) {
  const std::string dot = getFullPath("");
  std::size_t found = std::string::npos;
  std::size_t foundLength = 0;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    std::string_view run = entries[i];
    if (run.substr(0, dot.size()) == dot) run.remove_prefix(dot.size());
    const bool leads =
        walked.substr(0, run.size()) == run &&
        (run.empty() || run.size() == walked.size() || walked[run.size()] == kSeparator);
    if (leads && (found == std::string::npos || run.size() < foundLength)) {
      found = i;
      foundLength = run.size();
    }
  }
  return found;
}

}  // namespace

Status Explanation::explainPaths(const Config& config, Linter& linter,
                                 const std::vector<std::string>& paths) {
  Result<std::string> workingDir = env_.workingDirectory();
  const std::string_view here = workingDir.ok() ? std::string_view(workingDir.value()) : "";
  // Each path's walked form, and the folders on the way to it.
  std::vector<std::string> walked(paths.size());
  std::vector<std::string> unplaced(paths.size());
  PathsOnTheWay way;
  const IgnoreIndex ignoreIndex = config.getIgnoreIndex();
  for (std::size_t i = 0; i < paths.size(); ++i) {
    unplaced[i] = placeInTree(paths[i], here, &walked[i]);
    // An ignored path is told from the ignore list alone.
    if (!unplaced[i].empty() || shouldIgnore(ignoreIndex, walked[i])) continue;
    way.add(walked[i]).asked = true;
  }

  Result<Index> built = config.getIndex(*config.getLs());
  if (!built.ok()) return built.status();
  Index& index = built.value();
  KeyBook book;
  book.build(index);
  // The walk matches a pattern key during it only where it enters the
  // key's base, the folder before its first special character: the bases
  // are on the way too, so that the keys need not be expanded before it.
  if (!way.empty()) {
    for (const auto& key : book.keys()) {
      if (!key->pattern) continue;
      std::string base;
      const std::string& text = key->dirKey();
      for (std::size_t at = 2; at < text.size();) {
        const std::size_t end = std::min(text.find(kSeparator, at), text.size());
        const std::string_view part = std::string_view(text).substr(at, end - at);
        if (part.find_first_of("*?[]{}\\") != std::string_view::npos || part == "..") break;
        if (!part.empty() && part != ".") {
          if (!base.empty()) base.push_back(kSeparator);
          base.append(part);
        }
        at = end + 1;
      }
      if (!base.empty()) way.add(base);
    }
  }
  GlobRoute route;
  // The paths asked about are walked to even inside folders that a run
  // does not list, where nothing is judged.
  const UnjudgedDirs listsAll;
  // Nothing on the way: no walk.
  const Status walkedTree =
      way.empty() ? Status()
                  : walkGoverned(
                        config, index, ignoreIndex, listsAll, env_, true,
                        [&](GlobWalk* globWalk) {
                          GovernedWalk<PathWalk> visitor(index, ignoreIndex, listsAll, kRootPath,
                                                         globWalk, PathWalk{&way, &linter});
                          WalkOptions options;
                          options.env = &env_;
                          return walkTree(kRootPath, visitor, options);
                        },
                        [&] {
                          way.forget();
                          linter.Errors.clear();
                        },
                        &route);
  if (!walkedTree.ok()) return walkedTree;

  const std::vector<std::string>& entries = config.getIgnore();
  const std::vector<Config::Place>& places = config.IgnoreItems;
  auto keyOf = [&](const RuleMap* rules) -> std::string {
    const KeyInfo* key = book.of(rules);
    return key != nullptr ? keyWithPlace(*key, config) : std::string("no key");
  };
  for (std::size_t i = 0; i < paths.size(); ++i) {
    std::string line;
    if (!unplaced[i].empty()) {
      appendEscaped(line, paths[i]);
      answers_.push_back(line + ": " + unplaced[i]);
      continue;
    }
    const std::string& path = walked[i];
    const std::string full = path == kRootPath ? std::string(kRootPath) : getFullPath(path);
    appendEscaped(line, full);
    line += ": ";
    if (shouldIgnore(ignoreIndex, path)) {
      const std::size_t entry = ignoringEntry(entries, path);
      if (entry == std::string::npos || entry >= places.size()) {
        line += "not judged: the ignore list leaves it out";
      } else {
        line += "not judged: the ignore entry " + quoted(entries[entry]) +
                placeText(places[entry].line, places[entry].column) + " leaves it out";
      }
      answers_.push_back(std::move(line));
      continue;
    }
    const PathsOnTheWay::Node* deepest = nullptr;
    std::size_t deepestLength = 0;
    const PathsOnTheWay::Node* node = way.find(path, &deepest, &deepestLength);
    if (node == nullptr || !node->seen.seen) {
      // The deepest folder above it that the walk met.
      const SeenEntry* above = deepest != nullptr ? &deepest->seen : nullptr;
      const std::string abovePath =
          deepestLength == 0 ? std::string(kRootPath) : getFullPath(path.substr(0, deepestLength));
      if (!env_.statPath(path, false).ok()) {
        line += "no such file or folder";
      } else if (above != nullptr && above->kind == EntryKind::kLink) {
        line += "not walked: " + quoted(abovePath) + " is a link, which the walk does not follow";
      } else if (above != nullptr && above->kind == EntryKind::kDirectory &&
                 (above->rules == nullptr || above->rules->empty())) {
        line += "not judged: " + keyOf(above->rules) + " gives " + quoted(abovePath) +
                " no rules, and no key with rules matches below it";
      } else {
        line += "not walked: the walk does not find it in " + quoted(abovePath) +
                ", a folder that it can't read, or where its name is spelled otherwise";
      }
      answers_.push_back(std::move(line));
      continue;
    }
    const SeenEntry& entry = node->seen;
    const bool directory = entry.kind == EntryKind::kDirectory;
    if (path == kRootPath) {
      line += "not judged: the root folder never is";
    } else if (entry.list != nullptr) {
      const KeyInfo* key = book.of(entry.rules);
      line += key != nullptr ? judgedBy(*key, entry.list->first, entry.name, config)
                             : "ending " + quoted(entry.list->first);
      if (key != nullptr) {
        auto ending = key->endings.find(entry.list->first);
        if (ending != key->endings.end()) {
          line += ", rules " + quoted(ending->second.value->text) +
                  placeText(ending->second.value->line, ending->second.value->column);
        }
      }
      if (!entry.cannotJudge.empty()) {
        line += ": a rule can't judge it, and the run ends with: " + entry.cannotJudge;
        pathFailed_ = true;
      } else if (entry.failed) {
        line += ": fails";
        pathFailed_ = true;
      } else {
        line += ": passes";
      }
    } else {
      const std::string by = keyOf(entry.rules);
      const std::string_view name = baseName(path);
      if (entry.rules == nullptr) {
        line += "not judged: no key governs it";
      } else if (entry.rules->empty()) {
        line += "not judged: " + by + " gives it no rules";
      } else if (directory) {
        line += "not judged: " + by + " has no `.dir`, which judges the names of folders";
      } else if (name.find('.') == std::string_view::npos) {
        line += "not judged: its name has no ending, and " + by +
                " judges only names with an ending it has";
      } else {
        line += "not judged: no ending of its name is an ending of " + by;
      }
      const KeyInfo* key = book.of(entry.rules);
      const bool onPurpose = key != nullptr && key->emptyOnPurpose;
      if (entry.replaced != nullptr && entry.replaced != entry.rules && !onPurpose) {
        const Judging before = findJudging(entry.replaced, name, directory);
        if (before.list != nullptr) {
          line += "; " + keyOf(entry.replaced) + " above it would judge it by " +
                  quoted(before.list->first) + ", but nested keys replace, they do not add";
        }
      }
    }
    answers_.push_back(std::move(line));
  }
  return Status();
}

std::string Explanation::answers() const {
  std::string out;
  for (const std::string& answer : answers_) out += answer + "\n";
  return out;
}

}  // namespace quorvel
