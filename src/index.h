// The index of directory keys: each key of the configuration (a full
// path, or a glob pattern until globIndex expands it) with its rule map,
// stored as a tree of path components; getConfig's nearest-key lookup; and
// the form the walk reads it in, one directory at a time (DirRules).
//
// Directory keys use the full-path form: ".", the separator, then the path
// below the working directory.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "rule.h"
#include "rule_map.h"
#include "yaml_tree.h"

namespace quorvel {

// Directory key to its rule map. Keys are stored by path component: a key
// is reached from the root through the texts between its separators, and
// each node holds a run of components that no other key branches from (its
// label), as a view of the key's text in the configuration. So the index
// grows with the number of keys and their own texts, never with the length
// of the joined paths, and the walk finds an entry's key from its
// directory's place by the entry's name. Rule maps are shared between the
// keys that one glob pattern produced. The index also owns the rule
// instances that were made for it (a rule made per use has one per use).
class Index {
 public:
  struct Node {
    std::string_view label;          // One or more components, joined by separators.
    Node* parent = nullptr;          // Null for the root, above every key.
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

  // One mapping of directory keys that the index was built from, where it
  // stands in the configuration, in the order the builder took them (the
  // file's, depth first; an aliased mapping once for each place).
  struct Source {
    std::shared_ptr<RuleMap> rules;  // The key's rule map as built.
    bool pattern = false;            // The key is a glob pattern.
    // The key as written, with its line and column; null for a key that
    // the builder was given (the root ".").
    const ::quorvel::Node* key = nullptr;
    const ls* map = nullptr;  // The key's mapping; null where it has none.
    // The source of the mapping that holds the key; kNoSource for one
    // that the builder was given.
    std::size_t enclosing = kNoSource;
  };
  static constexpr std::size_t kNoSource = static_cast<std::size_t>(-1);
  const std::vector<Source>& sources() const { return sources_; }
  // Records `source`; returns its number.
  std::size_t addSource(Source source) {
    sources_.push_back(std::move(source));
    return sources_.size() - 1;
  }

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
  std::vector<Source> sources_;
};

// The rule map of the configured directory nearest to the full path `path`:
// `path` itself, then each leading run of its components, the root "." at
// the latest. Returns nullptr when none is configured.
const RuleMap* getConfig(const Index& index, std::string_view path);

// What governs the entries of one walked directory, settled once when the
// walk visits the directory itself: the rule map that getConfig gives for
// the directory, which also governs each entry unless the entry's own full
// path is a key, and the directory's place in the index, from which an
// entry's key is found by the entry's name. So an entry costs a lookup only
// where a key continues its directory's path.
struct DirRules {
  const RuleMap* rules = nullptr;  // Governs the entries without keys of their own.
  Index::Place place;              // The directory's place in the index.

  // The directory whose full path is `path`, looked up afresh.
  static DirRules at(const Index& index, std::string_view path) {
    return DirRules{getConfig(index, path), index.locate(path)};
  }

  // The entry `name` (no separators) of this directory: `*entryPlace` gets
  // its place, unless no key continues this directory's path (then it
  // stays as it was: invalid). Returns the rule map of the entry's own key
  // when its full path is one: that map governs it; else `rules` do.
  // Either way the entry's rule map is getConfig's for its full path.
  const RuleMap* ownRules(const Index& index, std::string_view name,
                          Index::Place* entryPlace) const {
    if (!Index::branches(place)) return nullptr;
    *entryPlace = index.child(place, name);
    return Index::rulesAt(*entryPlace);
  }
};

}  // namespace quorvel
