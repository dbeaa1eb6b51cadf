// The directories below which no rule can judge anything: the keys'
// structure copied from the index, and the test of one path.
#include "unjudged.h"

#include <algorithm>
#include <unordered_map>

#include "glob.h"
#include "os.h"
#include "rule_map.h"

namespace quorvel {
namespace {

// Whether a glob reads a character of `component` other than as itself.
bool hasGlobCharacters(std::string_view component) {
  return component.find_first_of(kGlobEscapes ? "*?[]{}\\" : "*?[]{}") != std::string_view::npos;
}

// Whether cleaning drops or folds `component`.
bool isCleaned(std::string_view component) {
  return component.empty() || component == "." || component == "..";
}

}  // namespace

UnjudgedDirs::UnjudgedDirs(const Index& index, const IgnoreIndex& ignoreIndex)
    : ignoreIndex_(&ignoreIndex) {
  // The index's own tree is rewritten by the expansion: this one is built
  // the way the index was, key by key from the mappings that held them.
  const std::vector<Index::Source>& sources = index.sources();
  std::vector<Index::Node*> nodes(sources.size(), nullptr);
  struct Key {
    const RuleMap* rules = nullptr;
    bool writtenEmpty = true;  // Every mapping that gave the key is `{}`.
  };
  std::unordered_map<const Index::Node*, Key> keys;
  for (std::size_t i = 0; i < sources.size(); ++i) {
    const Index::Source& source = sources[i];
    Index::Node* from =
        source.enclosing == Index::kNoSource ? keys_.root() : nodes[source.enclosing];
    nodes[i] =
        keys_.add(from, source.key != nullptr ? std::string_view(source.key->text) : kRootPath);
    Key& key = keys[nodes[i]];
    key.rules = source.rules.get();
    key.writtenEmpty =
        key.writtenEmpty && source.map != nullptr && source.map->empty() && source.key != nullptr;
  }
  bool judgedEverywhere = false;
  for (const auto& [node, key] : keys) {
    if (!key.rules->empty()) {
      markJudged(node);
      if (node->pattern) addReach(keys_.text(node));
      continue;
    }
    if (!key.writtenEmpty) continue;
    if (!node->pattern) {
      emptyKeys_.insert(node);
      const std::string_view label = node->label;
      names_.insert(std::string(label.substr(label.rfind(kSeparator) + 1)));
      continue;
    }
    // Only "**/NAME", with NAME as it is spelled, is told from a name alone.
    const std::string text = keys_.text(node);
    const std::vector<std::string_view> parts = splitAt(text, kSeparator);
    if (parts.size() == 3 && parts[0] == kRootPath && parts[1] == "**" &&
        !hasGlobCharacters(parts[2]) && !isCleaned(parts[2])) {
      starNames_.insert(std::string(parts[2]));
      names_.insert(std::string(parts[2]));
    }
  }
  if (auto it = reach_.find(kRootPath); it != reach_.end() && it->second == kAnyDepth) {
    judgedEverywhere = true;
  }
  active_ = !judgedEverywhere && names_.begin() != names_.end();
}

void UnjudgedDirs::markJudged(const Index::Node* node) {
  judgedWithin_.insert(node);
  // A node in judgedBelow_ has every node above it there already.
  for (const Index::Node* up = node->parent; up != nullptr; up = up->parent) {
    if (!judgedBelow_.insert(up).second) break;
    judgedWithin_.insert(up);
  }
}

void UnjudgedDirs::addReach(std::string_view text) {
  const std::vector<std::string_view> parts = splitAt(text, kSeparator);
  // A base that cleaning would change is taken as the root's.
  bool baseAsWritten = parts[0] == kRootPath;
  std::size_t baseEnd = 1;
  for (; baseAsWritten && baseEnd < parts.size() && !hasGlobCharacters(parts[baseEnd]); ++baseEnd) {
    if (isCleaned(parts[baseEnd])) baseAsWritten = false;
  }
  // A "**", a group (which may span components) or an escape can match at
  // any depth, as far as the text alone tells.
  bool bounded = baseAsWritten;
  for (std::size_t i = baseEnd; bounded && i < parts.size(); ++i) {
    const std::string_view part = parts[i];
    if (part.find("**") != std::string_view::npos ||
        part.find_first_of(kGlobEscapes ? "{}\\" : "{}") != std::string_view::npos ||
        isCleaned(part)) {
      bounded = false;
    }
  }
  const std::string_view lastOfBase = parts[baseEnd - 1];
  std::string base(baseAsWritten
                       ? text.substr(0, lastOfBase.data() + lastOfBase.size() - text.data())
                       : kRootPath);
  const std::size_t reach = bounded ? parts.size() - 1 : kAnyDepth;
  if (base.size() >= reachLengths_.size()) reachLengths_.resize(base.size() + 1);
  reachLengths_[base.size()] = true;
  auto [it, added] = reach_.try_emplace(std::move(base), reach);
  if (!added) it->second = std::max(it->second, reach);
}

bool UnjudgedDirs::skips(std::string_view path) const {
  if (!active_ || path == kRootPath) return false;
  const std::size_t sep = path.rfind(kSeparator);
  const std::string_view name = sep == std::string_view::npos ? path : path.substr(sep + 1);
  if (!names_.contains(name)) return false;
  // One buffer per thread holds the full path, as the keys have it.
  thread_local std::string full;
  full.assign(1, kRootPath[0]);
  full.push_back(kSeparator);
  full.append(path);
  const Index::Place place = keys_.locate(full);
  const bool atKey = place.valid() && place.end == place.node->label.size();
  if (!starNames_.contains(name) && !(atKey && emptyKeys_.count(place.node) != 0)) return false;
  // No key with rules below it.
  if (place.valid() &&
      (atKey ? judgedBelow_.count(place.node) : judgedWithin_.count(place.node)) != 0) {
    return false;
  }
  // No glob key with rules that can match it or below it: none whose base
  // is the path or above it, and that can match as deep as the path.
  const std::size_t depth =
      1 + static_cast<std::size_t>(std::count(path.begin(), path.end(), kSeparator));
  const std::string_view fullView = full;
  for (std::size_t end = kRootPath.size();;) {
    if (end < reachLengths_.size() && reachLengths_[end]) {
      auto it = reach_.find(fullView.substr(0, end));
      if (it != reach_.end() && it->second >= depth) return false;
    }
    if (end == fullView.size()) return true;
    end = std::min(fullView.find(kSeparator, end + 1), fullView.size());
  }
}

}  // namespace quorvel
