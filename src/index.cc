// The index of directory keys: the tree of key components, its lookups,
// and getConfig.
#include "index.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "config_names.h"
#include "os.h"

namespace quorvel {

const RuleMap* getConfig(const Index& index, std::string_view path) { return index.nearest(path); }

namespace {

// The first component of `text`.
std::string_view firstComponent(std::string_view text) {
  return text.substr(0, text.find(kSeparator));
}

// The length of the longest run of whole components that `a` and `b`
// begin with alike, given that their first components are equal.
std::size_t commonComponents(std::string_view a, std::string_view b) {
  const std::size_t shorter = std::min(a.size(), b.size());
  std::size_t lastSeparator = 0;
  std::size_t i = 0;
  for (; i < shorter && a[i] == b[i]; ++i) {
    if (a[i] == kSeparator) lastSeparator = i;
  }
  // One text ran out, which counts as a match of whole components only if the other ends too or
  // goes on with a separator. "src" and "src/lib" give 3; "src/li" and "src/lib" agree for 6 bytes
  // but fall back to the separator at 3.
  if (i == shorter) {
    if (a.size() == b.size()) return i;
    if ((a.size() > i ? a[i] : b[i]) == kSeparator) return i;
  }
  return lastSeparator;
}

}  // namespace

Index::Index() : root_(std::make_unique<Node>()) {}

Index::Node* Index::make(Node* parent, std::string_view label) {
  nodes_.push_back(std::make_unique<Node>());
  Node* node = nodes_.back().get();
  node->label = label;
  node->parent = parent;
  // The flag covers the whole path from the root, so it stays right for the lower node when a
  // label is split later.
  node->pattern = parent->pattern || isPatternKey(label);
  return node;
}

Index::Node* Index::add(Node* from, std::string_view key) {
  Node* node = from;
  std::string_view rest = key;
  for (;;) {
    const std::string_view first = firstComponent(rest);
    auto it = children_.find(ChildKey{node, first});
    if (it == children_.end()) {
      Node* leaf = make(node, rest);
      children_.emplace(ChildKey{node, firstComponent(leaf->label)}, leaf);
      ++node->children;
      return leaf;
    }
    Node* next = it->second;
    const std::size_t common = commonComponents(next->label, rest);
    if (common < next->label.size()) {
      // The key leaves the label before its end: the label's first
      // components become a node of their own, above the rest.
      Node* upper = make(node, next->label.substr(0, common));
      // The new node takes the old one's place, so node->children stays the same. This write must
      // come before the emplace below, which may rehash and invalidate `it`.
      it->second = upper;
      // The lower node keeps its rules and children, so pointers to it still name the same key.
      // Splitting "src/lib" at 3 leaves "src" above and "lib" here.
      next->label = next->label.substr(common + 1);
      next->parent = upper;
      children_.emplace(ChildKey{upper, firstComponent(next->label)}, next);
      upper->children = 1;
      next = upper;
    }
    if (common == rest.size()) return next;
    rest = rest.substr(common + 1);
    node = next;
  }
}

std::string_view Index::own(std::string_view text) {
  texts_.push_back(std::make_unique<std::string>(text));
  return *texts_.back();
}

void Index::set(std::string_view key, std::shared_ptr<RuleMap> rules) {
  const Place place = locate(key);
  // A place at a label's end already has a node, so no copy of the key is needed. A place inside a
  // label has none yet, and add splits the label there.
  if (place.valid() && place.end == place.node->label.size()) {
    const_cast<Node*>(place.node)->rules = std::move(rules);
  } else {
    add(root(), own(key))->rules = std::move(rules);
  }
}

const RuleMap* Index::find(std::string_view key) const { return rulesAt(locate(key)); }

// The node stays in the tree, so pointers to it and paths through it still hold; size and keys
// pass over it because its rules are null.
void Index::erase(const Node* node) { const_cast<Node*>(node)->rules.reset(); }

std::size_t Index::size() const {
  std::size_t keys = 0;
  for (const auto& node : nodes_) keys += node->rules != nullptr;
  return keys;
}

std::string Index::text(const Node* node) const {
  std::vector<std::string_view> labels;
  std::size_t size = 0;
  for (; node != nullptr && node->parent != nullptr; node = node->parent) {
    labels.push_back(node->label);
    size += node->label.size() + 1;
  }
  std::string joined;
  joined.reserve(size);
  for (auto it = labels.rbegin(); it != labels.rend(); ++it) {
    if (it != labels.rbegin()) joined.push_back(kSeparator);
    joined.append(*it);
  }
  return joined;
}

std::vector<std::string> Index::keys() const {
  std::vector<std::string> all;
  for (const auto& node : nodes_) {
    if (node->rules != nullptr) all.push_back(text(node.get()));
  }
  return all;
}

std::vector<const Index::Node*> Index::patternKeys() const {
  std::vector<std::pair<std::string, const Node*>> patterns;
  for (const auto& node : nodes_) {
    if (node->rules != nullptr && node->pattern)
      patterns.emplace_back(text(node.get()), node.get());
  }
  std::sort(patterns.begin(), patterns.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<const Node*> sorted;
  for (const auto& pattern : patterns) sorted.push_back(pattern.second);
  return sorted;
}

Index::Place Index::child(Place dir, std::string_view name) const {
  if (!dir.valid()) return Place{};
  const Node* node = dir.node;
  if (dir.end < node->label.size()) {
    const std::string_view rest = node->label.substr(dir.end + 1);
    // The name must match a whole component: with "lib" left in the label, "li" matches two bytes
    // but 'b' follows instead of a separator.
    if (rest.substr(0, name.size()) != name ||
        (rest.size() != name.size() && rest[name.size()] != kSeparator)) {
      return Place{};
    }
    return Place{node, dir.end + 1 + name.size()};
  }
  if (node->children == 0) return Place{};
  auto it = children_.find(ChildKey{node, name});
  if (it == children_.end()) return Place{};
  return Place{it->second, name.size()};
}

Index::Place Index::follow(std::string_view path, const RuleMap** nearest) const {
  Place place{root_.get(), 0};
  for (;;) {
    const std::size_t sep = path.find(kSeparator);
    place = child(place, path.substr(0, sep));
    if (!place.valid()) return place;
    // Deeper maps overwrite shallower ones, and a path that leaves the tree keeps the last one
    // found. With keys "." and "./src", the path "./src/a/b" stops at "a" with the map of "./src".
    if (const RuleMap* rules = rulesAt(place); rules != nullptr && nearest != nullptr) {
      *nearest = rules;
    }
    if (sep == std::string_view::npos) return place;
    path.remove_prefix(sep + 1);
  }
}

Index::Place Index::locate(std::string_view path) const { return follow(path, nullptr); }

const RuleMap* Index::nearest(std::string_view path) const {
  const RuleMap* found = nullptr;
  follow(path, &found);
  if (found != nullptr) return found;
  // The join of no component at all: the empty text.
  return rulesAt(child(Place{root_.get(), 0}, std::string_view()));
}

}  // namespace quorvel
