// The explanation: the configuration's text checked, the configuration's
// keys tracked on the linter's walk, and its failing names told with their
// reasons.
#include "explain.h"

#include <algorithm>
#include <map>
#include <tuple>
#include <unordered_map>
#include <unordered_set>

#include "error.h"
#include "glob_walk.h"
#include "governed_walk.h"
#include "ignore.h"
#include "judging.h"
#include "log.h"
#include "os.h"
#include "project_folders.h"
#include "string_set.h"
#include "walk.h"

namespace quorvel {

namespace {

// What makes a folder one of dependencies, of no names of the project's
// own: nothing, its name wherever it stands, or a marker file beside it.
enum class DependencyFolder { kNone, kAnywhere, kBesideItsMarker };

// The name, as ecosystems() writes it ("*.egg-info" for "x.egg-info"), of
// the folder `name` where an ecosystem's tools make it wherever they work;
// empty for any other.
std::string_view anywhereFolder(std::string_view name) {
  for (const Ecosystem& ecosystem : ecosystems()) {
    for (const auto* folders : {&ecosystem.anywhere, &ecosystem.anywhereFound}) {
      for (std::string_view folder : *folders) {
        if (matchesFolderName(folder, name)) return folder;
      }
    }
  }
  return {};
}

std::string quoted(std::string_view text) {
  std::string out = "`";
  appendEscaped(out, text);
  out += '`';
  return out;
}

}  // namespace

// One directory key of the configuration, as a mapping below "ls" gave it.
struct Explanation::KeyInfo {
  // The key whose mapping holds this one (the root for the keys at the top
  // of "ls"), and this key's text there; null for the root.
  const KeyInfo* enclosing = nullptr;
  std::string_view own;
  // Null for the root, which is "ls" itself.
  const Node* key = nullptr;
  bool pattern = false;
  // Written as an empty mapping: a folder given no rules on purpose.
  bool emptyOnPurpose = false;
  // Keeps the rule map alive, and so its address unique, after the glob
  // expansion has dropped a key.
  std::shared_ptr<RuleMap> rules;
  struct Ending {
    const Node* key = nullptr;
    const Node* value = nullptr;
    bool used = false;  // Some name was judged by it.
  };
  StringMap<Ending> endings;
  std::vector<std::string_view> endingOrder;
  bool governsFolder = false;  // The walk met a folder that this key names.

  // The key as messages name it: `ls` for the root, else its path.
  std::string text() const {
    if (key == nullptr) return std::string("`ls`");
    return quoted(std::string_view(dirKey()).substr(2));
  }

  // The key in full-path form, as the index holds it ("." for the root).
  // Made when first asked, for the few keys that a line names, so that
  // deeply nested keys do not hold every prefix of their paths.
  const std::string& dirKey() const {
    if (dirKey_.empty()) {
      std::vector<std::string_view> parts;
      for (const KeyInfo* at = this; at->enclosing != nullptr; at = at->enclosing) {
        parts.push_back(at->own);
      }
      dirKey_ = kRootPath;
      for (auto it = parts.rbegin(); it != parts.rend(); ++it) {
        dirKey_ += kSeparator;
        dirKey_ += *it;
      }
    }
    return dirKey_;
  }

 private:
  mutable std::string dirKey_;
};

// A failing name's reason, found on the walk.
struct Explanation::Failure {
  const KeyInfo* key = nullptr;
  std::string ending;
  std::string name;
};

namespace {

// How a path from the root steps through "..": not at all, back to a folder
// within the tree, or out of the tree, above the root. Told from the text
// alone, never from the host: a ".." after a link there leads to wherever
// the link points. The walk takes no such step, so such a path names
// nothing that it meets.
enum class DotDot { kNone, kWithin, kOut };

DotDot stepsThroughDotDot(std::string_view path) {
  constexpr char kSeparators[] = {kUnixSeparator, kSeparator, '\0'};
  DotDot found = DotDot::kNone;
  std::size_t depth = 0;
  for (std::size_t at = 0; at <= path.size();) {
    const std::size_t end = std::min(path.find_first_of(kSeparators, at), path.size());
    const std::string_view part = path.substr(at, end - at);
    if (part == "..") {
      if (depth == 0) return DotDot::kOut;
      --depth;
      found = DotDot::kWithin;
    } else if (!part.empty() && part != ".") {
      ++depth;
    }
    at = end + 1;
  }
  return found;
}

}  // namespace

// The configuration's keys, known by their rule maps, from the index's
// sources: each key with the place of its mapping, as the index's builder
// took them (an aliased mapping counts once for each place).
class Explanation::KeyBook {
 public:
  void build(const Index& index) {
    const std::vector<Index::Source>& sources = index.sources();
    std::vector<KeyInfo*> ofSource(sources.size(), nullptr);
    for (std::size_t i = 0; i < sources.size(); ++i) {
      const Index::Source& source = sources[i];
      KeyInfo*& info = byRules_[source.rules.get()];
      if (info == nullptr) {
        keys_.push_back(std::make_unique<KeyInfo>());
        info = keys_.back().get();
        if (source.enclosing != Index::kNoSource) info->enclosing = ofSource[source.enclosing];
        if (source.key != nullptr) info->own = source.key->text;
        info->key = source.key;
        info->pattern = source.pattern;
        info->rules = source.rules;
        info->emptyOnPurpose = source.map != nullptr && source.map->empty();
      }
      ofSource[i] = info;
      if (source.map == nullptr) continue;
      for (const MapEntry& entry : *source.map) {
        if (entry.value.kind != NodeKind::kText || !isEndingKey(entry.key.text)) continue;
        auto [ending, added] = info->endings.try_emplace(entry.key.text);
        if (!added) continue;
        ending->second.key = &entry.key;
        ending->second.value = &entry.value;
        info->endingOrder.push_back(ending->first);
      }
    }
  }

  KeyInfo* of(const RuleMap* rules) const {
    auto it = byRules_.find(rules);
    return it == byRules_.end() ? nullptr : it->second;
  }
  const std::vector<std::unique_ptr<KeyInfo>>& keys() const { return keys_; }

 private:
  std::vector<std::unique_ptr<KeyInfo>> keys_;
  std::unordered_map<const RuleMap*, KeyInfo*> byRules_;
};

// The explanation's handler of the linter's walk: records which keys and
// endings judged something, what nested keys took away from the names
// below them, which version-control folders were judged, and the reasons
// of the failing names. It knows the keys by their rule maps, from the
// index's sources, once the index is built.
class Explanation::TreeObserver final : public EntryObserver {
 public:
  struct Replacement {
    const KeyInfo* replaced = nullptr;
    std::size_t count = 0;
    std::string example;
  };
  // A version-control or dependency folder, and the names judged in it.
  struct VersionControl {
    std::string path;
    std::size_t judged = 0;
    const KeyInfo* key = nullptr;
    std::string ending;
    // A dependency folder: what tells it, its name ("node_modules"), or
    // a marker file beside it ("Cargo.toml" for "target").
    DependencyFolder dependency = DependencyFolder::kNone;
  };

  explicit TreeObserver(Env& env) : env_(env) {}

  void begin(const Index& index) override { book_.build(index); }

  void restart() override {
    for (const auto& key : book_.keys()) {
      key->governsFolder = false;
      for (auto& [text, ending] : key->endings) ending.used = false;
    }
    judged_ = 0;
    versionControl_.clear();
    failures_.clear();
    replacements_.clear();
    folders_.clear();
  }

  void entry(const GovernedEntry& entry, bool failed) override {
    // The root "." is never judged.
    if (entry.depth == 0) return;
    const bool directory = entry.directory();
    // The root's entries have no version-control folder above them.
    if (versionControl_.size() <= entry.depth) versionControl_.resize(entry.depth + 1, kNone);
    if (directory && entry.rules != entry.dirRules) {
      if (KeyInfo* key = keyOf(entry.rules)) key->governsFolder = true;
    }
    std::size_t versionControl = versionControl_[entry.depth - 1];
    if (directory && isVersionControlName(entry.name)) {
      versionControl = folders_.size();
      folders_.push_back(VersionControl{getFullPath(entry.path), 0, nullptr, {}});
    } else if (directory && versionControl == kNone) {
      // Of dependency folders inside one another, the outermost is told.
      const DependencyFolder dependency = dependencyFolder(entry);
      if (dependency != DependencyFolder::kNone) {
        versionControl = folders_.size();
        folders_.push_back(VersionControl{getFullPath(entry.path), 0, nullptr, {}, dependency});
      }
    }
    judge(entry, failed, versionControl);
    if (directory) versionControl_[entry.depth] = versionControl;
  }

  const std::vector<std::unique_ptr<KeyInfo>>& keys() const { return book_.keys(); }
  std::size_t judged() const { return judged_; }
  std::vector<std::pair<std::string, Failure>>& failures() { return failures_; }
  // By the key that governs the names and the ending its parent had.
  const std::map<std::pair<const KeyInfo*, std::string>, Replacement>& replacements() const {
    return replacements_;
  }
  const std::vector<VersionControl>& versionControlFolders() const { return folders_; }

 private:
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

  // What makes the folder `entry` one that an ecosystem's tools fill
  // (ecosystems()): a name that they make wherever they work, or one that
  // they make beside a marker file, with such a file beside it.
  DependencyFolder dependencyFolder(const GovernedEntry& entry) const {
    if (!anywhereFolder(entry.name).empty()) return DependencyFolder::kAnywhere;
    for (const Ecosystem& ecosystem : ecosystems()) {
      if (std::find(ecosystem.besideMarker.begin(), ecosystem.besideMarker.end(), entry.name) ==
          ecosystem.besideMarker.end()) {
        continue;
      }
      for (std::string_view marker : ecosystem.markers) {
        if (marker.find('*') != std::string_view::npos) continue;
        std::string beside(entry.path.substr(0, entry.namesStart));
        beside += marker;
        if (env_.statPath(beside, false).ok()) return DependencyFolder::kBesideItsMarker;
      }
    }
    return DependencyFolder::kNone;
  }

  KeyInfo* keyOf(const RuleMap* rules) const { return book_.of(rules); }

  void judge(const GovernedEntry& entry, bool failed, std::size_t versionControl) {
    const Judging& judging = entry.judging;
    const RuleMap* rules = entry.rules;
    const RuleMap* replaced = entry.replaced;
    // The entries of one folder mostly share their rule map: its key is
    // looked up once for a run of them.
    if (rules != lastRules_) {
      lastRules_ = rules;
      lastKey_ = keyOf(rules);
    }
    KeyInfo* key = lastKey_;
    if (judging.list == nullptr) {
      if (replaced == nullptr || replaced == rules || key == nullptr) return;
      const Judging before = findJudging(replaced, entry.name, entry.directory());
      if (before.list == nullptr) return;
      Replacement& replacement = replacements_[{key, before.list->first}];
      if (replacement.count++ == 0) {
        replacement.replaced = keyOf(replaced);
        replacement.example = getFullPath(entry.path);
      }
      return;
    }
    ++judged_;
    // A rule list belongs to one map, so it tells the key's ending alone.
    if (key != nullptr && judging.list != lastList_) {
      lastList_ = judging.list;
      auto it = key->endings.find(judging.list->first);
      lastEnding_ = it == key->endings.end() ? nullptr : &it->second;
    }
    if (key != nullptr && lastEnding_ != nullptr) lastEnding_->used = true;
    if (versionControl != kNone) {
      VersionControl& folder = folders_[versionControl];
      if (folder.judged++ == 0) {
        folder.key = key;
        folder.ending = judging.list->first;
      }
    }
    if (failed) {
      failures_.emplace_back(getFullPath(entry.path),
                             Failure{key, judging.list->first, std::string(judging.name)});
    }
  }

  Env& env_;
  KeyBook book_;
  // The key of the rule map last judged by, and the ending of the rule
  // list last judged by (of that key).
  const RuleMap* lastRules_ = nullptr;
  KeyInfo* lastKey_ = nullptr;
  const RuleMap::value_type* lastList_ = nullptr;
  KeyInfo::Ending* lastEnding_ = nullptr;
  // By depth: the version-control folder at or above the directory there.
  std::vector<std::size_t> versionControl_;
  std::size_t judged_ = 0;
  std::vector<std::pair<std::string, Failure>> failures_;
  std::map<std::pair<const KeyInfo*, std::string>, Replacement> replacements_;
  std::vector<VersionControl> folders_;
};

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

std::string noConfigText(std::string_view fileName) {
  return std::string(fileName) +
         ": there is none in the working directory, so a run checks nothing. `quorvel --init` "
         "writes a first one, inferred from the names of the tree below it.\n";
}

Explanation::Explanation(Env& env, std::string_view fileName) : env_(env), fileName_(fileName) {}

Explanation::~Explanation() = default;

void Explanation::addMistake(int line, int column, std::string message) {
  mistakes_.push_back(ConfigMistake{line, column, std::move(message)});
}

void Explanation::addNote(int line, int column, std::string message) {
  mistakes_.push_back(ConfigMistake{line, column, std::move(message), true});
}

void Explanation::checkText(std::string_view bytes) {
  YamlDocument document;
  const Status read = readYaml(bytes, &document);
  if (read.ok()) {
    mistakes_ = checkConfig(document, bytes);
    return;
  }
  // YAML indents with blanks alone: a tab in the indentation of a line at
  // or above the one where reading failed is the likely reason.
  constexpr std::string_view kPrefix = "yaml: line ";
  const std::string& message = read.message();
  if (message.rfind(kPrefix, 0) != 0) return;
  int failedLine = 0;
  for (std::size_t i = kPrefix.size(); i < message.size() && message[i] >= '0' && message[i] <= '9';
       ++i) {
    if (failedLine > (1 << 26)) return;
    failedLine = failedLine * 10 + (message[i] - '0');
  }
  int line = 1;
  for (std::size_t start = 0; start < bytes.size() && line <= failedLine; ++line) {
    const std::size_t end = std::min(bytes.find('\n', start), bytes.size());
    const std::string_view text = bytes.substr(start, end - start);
    const std::size_t indent = text.find_first_not_of(" \t");
    const std::size_t tab = text.substr(0, indent).find('\t');
    if (tab != std::string_view::npos && indent != std::string_view::npos) {
      addMistake(line, static_cast<int>(tab) + 1,
                 "A tab in the indentation of this line: YAML indents with blanks alone, so the "
                 "file can't be read. Indent with blanks.");
    }
    start = end + 1;
  }
}

Status Explanation::explainTree(const Config& config, Linter& linter) {
  // The tree's counts come from the linter's own walk, with its index.
  TreeObserver visitor(env_);
  if (Status s = linter.Run(config, &visitor); !s.ok()) return s;
  const std::vector<std::unique_ptr<KeyInfo>>& keys = visitor.keys();
  const IgnoreIndex ignoreIndex = config.getIgnoreIndex();

  auto keyText = [](const KeyInfo& key) { return key.text(); };
  // Keys that judge nothing in this tree; of nested keys, only the
  // outermost (the keys below it name no folder either). A key written
  // `{}` gives its folders no rules wherever they appear (as
  // '**/node_modules' does before an install): it judges nothing anyway.
  std::unordered_set<const KeyInfo*> toldNothing;
  for (const auto& key : keys) {
    if (key->key == nullptr || key->governsFolder || key->emptyOnPurpose) continue;
    if (toldNothing.count(key->enclosing) != 0) {
      toldNothing.insert(key.get());
      continue;
    }
    std::string message;
    if (key->pattern) {
      message = "The glob key " + keyText(*key) +
                " matches no folder that is walked, so its rules judge nothing. Check the "
                "pattern against the tree: it matches folders only, from the folder above it, "
                "and not inside ignored folders.";
    } else if (const DotDot steps = stepsThroughDotDot(key->dirKey()); steps == DotDot::kOut) {
      message = "The key " + keyText(*key) +
                " leaves the tree through `..`, so its rules judge nothing. A key names a "
                "folder inside the tree, as a path from the folder above it.";
    } else if (steps == DotDot::kWithin) {
      message = "The key " + keyText(*key) +
                " steps back through `..`, which the walk never does, so its rules judge "
                "nothing. Write the folder's path without `..`.";
    } else if (Result<FileStatus> status = env_.statPath(key->dirKey(), false); !status.ok()) {
      message = "The key " + keyText(*key) +
                " names no folder of this tree, so its rules judge nothing. Check the "
                "spelling, and that a nested key is written as a path from the folder above it.";
    } else if (!status.value().isDir()) {
      message = "The key " + keyText(*key) +
                " names no folder but a file or a link (links are not followed), so its rules "
                "judge nothing below it.";
    } else if (shouldIgnore(ignoreIndex, std::string_view(key->dirKey()).substr(2))) {
      message = "The key " + keyText(*key) +
                " names a folder that `ignore` leaves out, so its rules judge nothing.";
    }
    if (message.empty()) continue;
    toldNothing.insert(key.get());
    addMistake(key->key->line, key->key->column, std::move(message));
  }
  // Where nothing at all is judged, one line below says so.
  for (const auto& key : keys) {
    if (visitor.judged() == 0) break;
    if (key->key != nullptr && !key->governsFolder) continue;
    for (std::string_view endingText : key->endingOrder) {
      const KeyInfo::Ending& ending = key->endings.find(endingText)->second;
      if (ending.used || endingText == kDirKey) continue;
      addMistake(ending.key->line, ending.key->column,
                 "No file under " + keyText(*key) + " is judged by " + quoted(endingText) +
                     ": none has this ending, or a longer configured ending takes it. Check "
                     "the ending's spelling and the key it stands under.");
    }
  }

  for (const auto& [what, replacement] : visitor.replacements()) {
    const auto& [key, ending] = what;
    if (key->emptyOnPurpose || key->key == nullptr) continue;
    std::string rules;
    if (replacement.replaced != nullptr) {
      auto it = replacement.replaced->endings.find(ending);
      if (it != replacement.replaced->endings.end()) rules = it->second.value->text;
    }
    const std::string parent = replacement.replaced == nullptr ? std::string("the folder above")
                                                               : keyText(*replacement.replaced);
    std::string message = "The key " + keyText(*key) + " takes the place of " + parent +
                          " for its folder and the names below it (nested keys replace, they do "
                          "not add): " +
                          quoted(ending) + " no longer judges " +
                          std::to_string(replacement.count) +
                          (replacement.count == 1 ? " name" : " names") + " there, such as " +
                          quoted(replacement.example) + ". To judge them, repeat " +
                          quoted(std::string(ending) + ": " + rules) + " under " + keyText(*key) +
                          "; to judge nothing there on purpose, write `{}`.";
    addMistake(key->key->line, key->key->column, std::move(message));
  }

  // Dependency folders named alike are told together, at the first.
  struct Named {
    const TreeObserver::VersionControl* first = nullptr;
    std::size_t folders = 0;
    std::size_t judged = 0;
  };
  StringMap<Named> byName;
  for (const auto& folder : visitor.versionControlFolders()) {
    if (folder.judged == 0 || folder.dependency != DependencyFolder::kAnywhere) continue;
    Named& named = byName[std::string(baseName(folder.path))];
    if (named.first == nullptr) named.first = &folder;
    ++named.folders;
    named.judged += folder.judged;
  }
  for (const auto& folder : visitor.versionControlFolders()) {
    if (folder.judged == 0) continue;
    if (folder.dependency != DependencyFolder::kNone) {
      const std::string_view name = baseName(folder.path);
      std::size_t folders = 1;
      std::size_t judged = folder.judged;
      if (folder.dependency == DependencyFolder::kAnywhere) {
        const Named& named = byName.find(name)->second;
        if (named.first != &folder) continue;
        folders = named.folders;
        judged = named.judged;
      }
      const Node* where = nullptr;
      if (folder.key != nullptr) {
        auto it = folder.key->endings.find(folder.ending);
        if (it != folder.key->endings.end()) where = it->second.key;
      }
      const std::string pattern = "**/" + std::string(anywhereFolder(name));
      std::string message =
          (folders == 1
               ? "The dependency folder " + quoted(folder.path)
               : "The dependency folders " + quoted(name) + " (" + std::to_string(folders) +
                     " folders, such as " + quoted(folder.path) + ")") +
          (folders == 1 ? " is judged (" : " are judged (") + std::to_string(judged) +
          (judged == 1 ? " name" : " names") + ", first by " + quoted(folder.ending) +
          "): " + (folders == 1 ? "its" : "their") +
          " names are not the project's, and installs and builds change them. Leave " +
          (folder.dependency == DependencyFolder::kAnywhere
               ? std::string(folders == 1 ? "it" : "them") + " out wherever " +
                     (folders == 1 ? "it appears" : "they appear") + ": add " +
                     quoted("'" + pattern + "': {}") + " to `ls`."
               : "it out: add `- " + escapeControls(folder.path.substr(2)) + "` to `ignore`.");
      addMistake(where != nullptr ? where->line : 1, where != nullptr ? where->column : 1,
                 std::move(message));
      continue;
    }
    const Node* where = nullptr;
    if (folder.key != nullptr) {
      auto it = folder.key->endings.find(folder.ending);
      if (it != folder.key->endings.end()) where = it->second.key;
    }
    const std::string walked = folder.path.substr(2);
    std::string message =
        "The version-control folder " + quoted(folder.path) + " is judged (" +
        std::to_string(folder.judged) + (folder.judged == 1 ? " name" : " names") + ", first by " +
        quoted(folder.ending) + "): its names are not the project's. Leave it out: add `- " +
        escapeControls(walked) + "` to `ignore`.";
    addMistake(where != nullptr ? where->line : 1, where != nullptr ? where->column : 1,
               std::move(message));
  }

  {
    const std::vector<Config::Place>& items = config.IgnoreItems;
    const std::vector<std::string>& entries = config.getIgnore();
    for (std::size_t i = 0; i < items.size() && i < entries.size(); ++i) {
      const std::string& entry = entries[i];
      // Entries that can never name anything are told by the text's check.
      if (entry.empty() || entry == "." || entry.front() == '/' || entry.back() == '/' ||
          entry.front() == kSeparator || entry.back() == kSeparator ||
          entry.find_first_of("*?") != std::string::npos) {
        continue;
      }
      if (const DotDot steps = stepsThroughDotDot(entry); steps != DotDot::kNone) {
        addMistake(items[i].line, items[i].column,
                   "The ignore entry " + quoted(entry) +
                       (steps == DotDot::kOut
                            ? " leaves the tree through `..`, so it leaves nothing out. An entry "
                              "names a path inside the tree, from the root."
                            : " steps back through `..`, which the walk never does, so it leaves "
                              "nothing out. Write the path without `..`."));
        continue;
      }
      // A version-control folder, or one that installs, tools and builds
      // fill, is left out before it appears: a tree without one (an
      // exported archive, a fresh clone) shows no mistake.
      const std::string_view folder = baseName(entry);
      if (isVersionControlName(folder) || isToolFolder(folder) || isOutputFolder(folder)) continue;
      if (env_.statPath(entry, false).ok()) continue;
      // An entry may be written for what a build or a tool makes later,
      // as --init writes those of the .gitignore files: a note, not a
      // mistake.
      addNote(items[i].line, items[i].column,
              "The ignore entry " + quoted(entry) +
                  " names nothing in this tree, so it leaves nothing out now. Check its "
                  "spelling, and that it is a path from the root, compared whole "
                  "(`src/generated`, not `generated`); an entry for what a build makes "
                  "later can stay.");
    }
  }

  if (visitor.judged() == 0) {
    addMistake(1, 1,
               "No name of this tree is judged, so a run checks nothing. Give `ls` ending keys "
               "that the tree's names have (`.js: kebabcase`, `.dir: kebabcase`), and check that "
               "`ignore` leaves out no more than meant.");
  }

  // The failing names, in the linter's order, each with its reason.
  StringMap<const Failure*> reasons;
  for (const auto& [path, failure] : visitor.failures()) reasons.emplace(path, &failure);
  for (const auto& error : linter.getErrors()) {
    std::string line;
    appendEscaped(line, error->Path);
    auto it = reasons.find(error->Path);
    if (it != reasons.end() && it->second->key != nullptr) {
      const Failure& failure = *it->second;
      line += ": " + judgedBy(*failure.key, failure.ending, failure.name, config);
    }
    line += ": failed ";
    appendRuleMessages(line, *error->Rules);
    failures_.push_back(std::move(line));
  }
  std::stable_sort(mistakes_.begin(), mistakes_.end(), [](const auto& a, const auto& b) {
    return std::tie(a.line, a.column) < std::tie(b.line, b.column);
  });
  return Status();
}

std::string Explanation::placeText(int line, int column) const {
  return " (" + fileName_ + ":" + std::to_string(line) + ":" + std::to_string(column) + ")";
}

std::string Explanation::keyWithPlace(const KeyInfo& key, const Config& config) const {
  const Config::Place place =
      key.key != nullptr ? Config::Place{key.key->line, key.key->column} : config.LsKey;
  std::string text = "key " + key.text();
  if (place.line != 0) text += placeText(place.line, place.column);
  return text;
}

std::string Explanation::judgedBy(const KeyInfo& key, std::string_view ending,
                                  std::string_view name, const Config& config) const {
  std::string text = keyWithPlace(key, config) + ", ending " + quoted(ending);
  auto it = key.endings.find(ending);
  if (it != key.endings.end()) text += placeText(it->second.key->line, it->second.key->column);
  return text + ", name " + quoted(name);
}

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

bool Explanation::foundAnything() const {
  return !failures_.empty() || std::any_of(mistakes_.begin(), mistakes_.end(),
                                           [](const ConfigMistake& m) { return !m.note; });
}

std::string Explanation::text(bool withSummary) const {
  std::string out;
  std::size_t mistakes = 0;
  for (const ConfigMistake& mistake : mistakes_) {
    out += fileName_ + ":" + std::to_string(mistake.line) + ":" + std::to_string(mistake.column) +
           (mistake.note ? ": note: " : ": ") + mistake.message + "\n";
    if (!mistake.note) ++mistakes;
  }
  for (const std::string& failure : failures_) out += failure + "\n";
  if (!withSummary) return out;
  out += std::to_string(mistakes) + (mistakes == 1 ? " mistake in " : " mistakes in ") + fileName_ +
         ", " + std::to_string(failures_.size()) +
         (failures_.size() == 1 ? " failing name\n" : " failing names\n");
  return out;
}

}  // namespace quorvel
