// The Config record (the decoded configuration file) and everything built
// from it before the walk: the rule index with its nearest-directory lookup,
// the expansion of glob directory keys, and the ignore set.
//
// Directory keys, ignore lookups and glob results use the full-path form:
// ".", the separator, then the path below the working directory.
#pragma once

#include <functional>
#include <memory>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "env.h"
#include "glob.h"
#include "os.h"
#include "rule.h"
#include "status.h"
#include "yaml_reader.h"

namespace quorvel {

// Hash and equality that let maps keyed by std::string be searched with a
// std::string_view, without building a string.
struct StringHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view text) const {
    return std::hash<std::string_view>()(text);
  }
};
template <typename V>
using StringMap = std::unordered_map<std::string, V, StringHash, std::equal_to<>>;
using StringSet = std::unordered_set<std::string, StringHash, std::equal_to<>>;

inline constexpr std::string_view kDirKey = ".dir";

// Extension key (".dir" for directory names) to its rules.
using RuleMap = StringMap<RuleList>;

// Directory key to its rule map. Keys are stored by path component: a key
// is reached from the root through the texts between its separators, and
// each node holds a run of components that no other key branches from (its
// label), as a view of the key's text in the configuration. So the index
// grows with the number of keys and their own texts, never with the length
// of the joined paths, and the walk finds an entry's key from its
// directory's place by the entry's name. Rule maps are shared between the
// keys that one glob pattern produced. The index also owns the rule
// instances that were made for it (every use of "regex" has its own).
class Index {
 public:
  struct Node {
    std::string_view label;  // One or more components, joined by separators.
    Node* parent = nullptr;  // Null for the root, above every key.
    std::shared_ptr<RuleMap> rules;  // Null when no key ends here.
    std::size_t children = 0;
    bool pattern = false;  // The key's text holds '*', '{' or '}'.
  };

  // Where a path leads in the tree: to the end of `node`'s label (a key, or
  // a branching point), or inside it, just before a separator.
  struct Place {
    const Node* node = nullptr;  // Null: no key starts with the path.
    std::size_t end = 0;
    bool valid() const { return node != nullptr; }
  };

  Index();

  // Gives the key `key` the rule map `rules` (null: no key).
  void set(std::string_view key, std::shared_ptr<RuleMap> rules);
  // The rule map of the key `key`, or null when there is no such key.
  const RuleMap* find(std::string_view key) const;
  // The number of keys.
  std::size_t size() const;
  // Every key, in no fixed order.
  std::vector<std::string> keys() const;
  // The keys that are glob patterns (isPatternKey), in byte order.
  std::vector<const Node*> patternKeys() const;
  // The text of the key at `node`.
  std::string text(const Node* node) const;
  // Drops the key at `node`.
  void erase(const Node* node);

  // The place of the path `path`; where the path itself is a key, the
  // place holds its rule map.
  Place locate(std::string_view path) const;
  // The place of the path that continues the path of `dir` by the
  // separator and `name`, a name without separators.
  Place child(Place dir, std::string_view name) const;
  // The rule map of the key that `place` names, or null.
  static const RuleMap* rulesAt(Place place) {
    if (!place.valid() || place.end != place.node->label.size()) return nullptr;
    return place.node->rules.get();
  }
  // Whether a key may continue the path of `place`.
  static bool branches(Place place) {
    return place.valid() && (place.end != place.node->label.size() || place.node->children != 0);
  }
  // The rule map of the key nearest to `path` (see getConfig).
  const RuleMap* nearest(std::string_view path) const;

  // Adds the key that continues the key at `from` by the separator and
  // `key` (the root: `key` alone). `key` is not copied: its text must live
  // as long as the index (see keep and own).
  Node* add(Node* from, std::string_view key);
  Node* root() { return root_.get(); }
  // Keeps `list`, whose keys the index refers to, as long as the index.
  void keep(std::shared_ptr<const ls> list) { kept_.push_back(std::move(list)); }
  // A copy of `text` that lives as long as the index.
  std::string_view own(std::string_view text);

  std::vector<std::unique_ptr<Rule>> owned;

 private:
  struct ChildKey {
    const Node* parent;
    std::string_view first;  // The first component of the child's label.
    bool operator==(const ChildKey& other) const {
      return parent == other.parent && first == other.first;
    }
  };
  struct ChildHash {
    std::size_t operator()(const ChildKey& key) const {
      return std::hash<std::string_view>()(key.first) ^
             (std::hash<const void*>()(key.parent) * 0x9e3779b97f4a7c15ULL);
    }
  };
  Node* make(Node* parent, std::string_view label);
  // The place of `path`, followed from the root one component at a time;
  // `*nearest`, when given, gets the rule map of the last key on the way.
  Place follow(std::string_view path, const RuleMap** nearest) const;

  std::unique_ptr<Node> root_;
  std::vector<std::unique_ptr<Node>> nodes_;
  std::unordered_map<ChildKey, Node*, ChildHash> children_;
  std::vector<std::shared_ptr<const ls>> kept_;
  std::vector<std::unique_ptr<std::string>> texts_;
};

// Every path or path prefix that the ignore list names, as written and in
// full-path form.
using IgnoreIndex = StringSet;

class Config {
 public:
  // The mapping under "ls"; null when absent or null.
  std::shared_ptr<const ls> Ls;
  // The texts under "ignore".
  std::vector<std::string> Ignore;

  // The one-entry mapping {".": Ls}; its key is the walk root.
  std::shared_ptr<const ls> getLs() const;

  // Builds the index from the wrapped mapping `list`. Failures: "rule %s not
  // exists", "rule %s failed with %s", and a configuration value of the
  // wrong kind ("rule list of %s in %s is not a text").
  Result<Index> getIndex(const ls& list) const;

  // Adds the rule lists of the mapping `list`, whose directory key is `key`,
  // and of every mapping below it to `index`, which keeps `list`.
  Status walkIndex(Index& index, const std::string& key,
                   std::shared_ptr<const ls> list) const;

  // Replaces each directory key holding '*', '{' or '}' by the full paths
  // of the existing directories that it matches. Failures: "syntax error in
  // pattern", or the host's error for a match whose status can't be read.
  Status globIndex(Index& index, Env& env = *Env::Default()) const;

  const std::vector<std::string>& getIgnore() const;
  IgnoreIndex getIgnoreIndex() const;

 private:
  mutable std::shared_mutex mutex_;
};

// Decodes the configuration file's text `bytes` (see decodeDocument) and
// takes its "ls" and "ignore" entries into `config`. On failure `config` is
// left unchanged.
Status decodeConfig(std::string_view bytes, Config& config);

// Whether the directory key `key` is a glob pattern: it holds '*', '{' or
// '}'.
bool isPatternKey(std::string_view key);

// The rule instance to use for one use of `rule` in a rule list: the shared
// instance itself, or a new RuleRegex (stored in `owned`) for "regex".
Rule* copyRule(Rule* rule, std::vector<std::unique_ptr<Rule>>& owned);

// The rule map of the configured directory nearest to the full path `path`:
// `path` itself, then each leading run of its components, the root "." at
// the latest. Returns nullptr when none is configured.
const RuleMap* getConfig(const Index& index, std::string_view path);

// Whether the walked path `path` (no leading "." component; "." for the
// root) is ignored: an entry equals the path or one of its leading runs of
// whole components (the empty run included), with or without "." and the
// separator in front.
bool shouldIgnore(const IgnoreIndex& ignoreIndex, std::string_view path);

// Whether every path below the root is ignored, the root's entries too (an
// entry "" or "./"); the entry "." ignores the root's own path alone.
bool ignoresEverything(const IgnoreIndex& ignoreIndex);

}  // namespace quorvel
