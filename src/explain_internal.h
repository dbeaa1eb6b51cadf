// What the two files of `quorvel --explain` share: the configuration's
// directory keys as the index's sources give them, which explain.cc tracks
// on the linter's walk and explain_paths.cc names in its answers, and the
// helpers that both write their texts with.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "config_names.h"
#include "explain.h"
#include "index.h"
#include "os.h"
#include "rule_map.h"
#include "string_set.h"
#include "yaml_tree.h"

namespace quorvel {

// `text` between backquotes, its controls escaped.
std::string quoted(std::string_view text);

// How a path from the root steps through "..": not at all, back to a folder
// within the tree, or out of the tree, above the root. Told from the text
// alone, never from the host: a ".." after a link there leads to wherever
// the link points. The walk takes no such step, so such a path names
// nothing that it meets.
enum class DotDot { kNone, kWithin, kOut };

// How `path`, with either separator between its names, steps through "..".
DotDot stepsThroughDotDot(std::string_view path);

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

}  // namespace quorvel
