#include "config.h"

#include <algorithm>
#include <mutex>

#include "glob.h"
#include "os.h"
#include "rule.h"
#include "rule_regex.h"
#include "unicode.h"
#include "yaml_reader.h"

namespace quorvel {
namespace {

// Aliases let a small file name a mapping many times over ("billion
// laughs"). Visiting a mapping again costs its entries anew; a configuration
// whose repeated visits exceed this many entries is refused.
constexpr std::size_t kMaxRepeatedEntries = 100000;

// Resolves the rule list `text` and appends its rules to `list`.
Status appendRuleList(std::string_view text, RuleList& list,
                      std::vector<std::unique_ptr<Rule>>& owned) {
  std::size_t start = 0;
  for (;;) {
    const std::size_t bar = text.find('|', start);
    const std::string_view item =
        trimSpace(text.substr(start, bar == std::string_view::npos ? bar : bar - start));
    const std::size_t colon = item.find(':');
    const std::string_view name = item.substr(0, colon);
    std::vector<std::string> params;
    if (colon != std::string_view::npos) params.emplace_back(item.substr(colon + 1));

    Rule* registered = findRule(name);
    if (registered == nullptr) {
      return Status::failure("rule " + std::string(name) + " not exists");
    }
    Rule* rule = copyRule(registered, owned);
    if (Status s = rule->SetParameters(params); !s.ok()) {
      return Status::failure("rule " + std::string(name) + " failed with " + s.message());
    }
    list.push_back(rule);
    if (bar == std::string_view::npos) return Status();
    start = bar + 1;
  }
}

}  // namespace

Status decodeConfig(std::string_view bytes, Config& config) {
  ConfigDocument document;
  if (Status s = decodeDocument(bytes, &document); !s.ok()) return s;
  config.Ls = std::move(document.Ls);
  config.Ignore = std::move(document.Ignore);
  return Status();
}

bool isPatternKey(std::string_view key) {
  return key.find_first_of("*{}") != std::string_view::npos;
}

std::shared_ptr<const ls> Config::getLs() const {
  std::shared_lock<std::shared_mutex> lock(mutex_);
  auto wrapped = std::make_shared<ls>(1);
  MapEntry& root = wrapped->front();
  root.key = textNode(std::string(kRootPath));
  if (Ls != nullptr) {
    root.value.kind = NodeKind::kMap;
    root.value.map = Ls;
  }
  return wrapped;
}

Result<Index> Config::getIndex(const ls& list) const {
  Index index;
  for (const MapEntry& entry : list) {
    const ls* value = entry.value.kind == NodeKind::kMap ? entry.value.map.get() : nullptr;
    if (Status s = walkIndex(index, entry.key.text, value); !s.ok()) return s;
  }
  return index;
}

Status Config::walkIndex(Index& index, const std::string& key, const ls* list) const {
  // Depth first with an explicit stack, so that deep nesting cannot exhaust
  // the call stack; entries are visited in the order of their mapping.
  struct Frame {
    std::string key;
    RuleMap* rules;
    const ls* list;
    std::size_t next;
  };
  auto entryFor = [&index](const std::string& dirKey) {
    auto [it, added] = index.dirs.try_emplace(dirKey);
    if (added) it->second = std::make_shared<RuleMap>();
    return it->second.get();
  };
  std::vector<Frame> stack;
  stack.push_back(Frame{key, entryFor(key), list, 0});
  std::unordered_set<const ls*> seen;
  std::size_t repeated = 0;
  while (!stack.empty()) {
    Frame& frame = stack.back();
    if (frame.list == nullptr || frame.next == frame.list->size()) {
      stack.pop_back();
      continue;
    }
    const MapEntry& entry = (*frame.list)[frame.next++];
    const Node& value = entry.value;
    switch (value.kind) {
      case NodeKind::kNull:
        break;
      case NodeKind::kMap: {
        if (!seen.insert(value.map.get()).second) {
          repeated += value.map->size();
          if (repeated > kMaxRepeatedEntries) {
            return Status::failure("ls is too large: its aliases repeat more than " +
                                   std::to_string(kMaxRepeatedEntries) + " entries");
          }
        }
        std::string childKey = joinPath(frame.key, entry.key.text);
        RuleMap* rules = entryFor(childKey);
        stack.push_back(Frame{std::move(childKey), rules, value.map.get(), 0});
        break;
      }
      case NodeKind::kText: {
        RuleList list;
        if (Status s = appendRuleList(value.text, list, index.owned); !s.ok()) return s;
        RuleList& target = (*frame.rules)[entry.key.text];
        target.insert(target.end(), list.begin(), list.end());
        break;
      }
      default:
        return Status::failure("rule list of " + entry.key.text + " in " + frame.key +
                               " is not a text");
    }
  }
  return Status();
}

Rule* copyRule(Rule* rule, std::vector<std::unique_ptr<Rule>>& owned) {
  if (rule->GetName() != "regex") return rule;
  owned.push_back(std::make_unique<RuleRegex>());
  return owned.back()->Init();
}

const RuleMap* getConfig(const Index& index, std::string_view path) {
  // The joins of the first i components are exactly the prefixes of `path`
  // that end before a separator, so no text is built.
  std::size_t end = path.size();
  for (;;) {
    auto it = index.dirs.find(path.substr(0, end));
    if (it != index.dirs.end()) return it->second.get();
    if (end == 0) return nullptr;
    const std::size_t sep = path.rfind(kSeparator, end - 1);
    end = sep == std::string_view::npos ? 0 : sep;
  }
}

Status Config::globIndex(Index& index, Env& env) const {
  // Pattern keys are taken in byte order, so that when two patterns match
  // one directory the result does not depend on hashing.
  std::vector<std::pair<std::string, std::shared_ptr<RuleMap>>> patterns;
  for (const auto& [key, rules] : index.dirs) {
    if (isPatternKey(key)) patterns.emplace_back(key, rules);
  }
  std::sort(patterns.begin(), patterns.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  for (const auto& [key, rules] : patterns) {
    Result<std::vector<std::string>> matches = expandGlob(key, env);
    if (!matches.ok()) return matches.status();
    if (matches.value().empty()) {
      index.dirs.erase(key);
      continue;
    }
    std::vector<std::string> dirs;
    for (const std::string& match : matches.value()) {
      std::string full = getFullPath(match);
      Result<FileStatus> status = env.statPath(full, true);
      if (!status.ok()) return status.status();
      if (status.value().isDir()) dirs.push_back(std::move(full));
    }
    if (dirs.empty()) continue;
    index.dirs.erase(key);
    for (std::string& dir : dirs) index.dirs[std::move(dir)] = rules;
  }
  return Status();
}

GlobFallback prepareWalkGlobs(const Index& index, const IgnoreIndex& ignoreIndex,
                              WalkGlobIndex* globs, Env& env) {
  std::vector<std::pair<std::string_view, const RuleMap*>> patterns;
  for (const auto& [key, rules] : index.dirs) {
    if (isPatternKey(key)) patterns.emplace_back(key, rules.get());
  }
  std::sort(patterns.begin(), patterns.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  std::string base;
  for (const auto& [key, rules] : patterns) {
    const int rank = static_cast<int>(globs->rules.size());
    globs->rules.push_back(rules);
    bool added = false;
    if (GlobFallback f = globs->globs.add(key, rank, &base, &added, env); f != GlobFallback::kNone) {
      return f;
    }
    if (added && (base.empty() ? ignoresEverything(ignoreIndex) : shouldIgnore(ignoreIndex, base))) {
      return GlobFallback::kBaseIgnored;
    }
  }
  return GlobFallback::kNone;
}

const std::vector<std::string>& Config::getIgnore() const {
  std::shared_lock<std::shared_mutex> lock(mutex_);
  return Ignore;
}

IgnoreIndex Config::getIgnoreIndex() const {
  IgnoreIndex ignoreIndex;
  for (const std::string& entry : getIgnore()) {
    ignoreIndex.insert(entry);
    ignoreIndex.insert(getFullPath(entry));
  }
  return ignoreIndex;
}

bool ignoresEverything(const IgnoreIndex& ignoreIndex) {
  return ignoreIndex.count(std::string_view()) != 0 ||
         ignoreIndex.count(std::string_view(getFullPath(""))) != 0;
}

bool shouldIgnore(const IgnoreIndex& ignoreIndex, std::string_view path) {
  if (ignoreIndex.empty()) return false;
  // One buffer holds "./" + path; every key to look up is a view of it:
  // the path, its full path, then each leading run of whole components
  // (the empty run first), bare and with "./" in front.
  thread_local std::string full;
  full.assign(1, '.');
  full.push_back(kSeparator);
  full.append(path);
  const std::string_view withDot = full;
  const std::string_view bare = withDot.substr(2);
  if (ignoreIndex.count(bare) || ignoreIndex.count(withDot)) return true;
  std::size_t end = 0;
  std::size_t from = 0;
  for (;;) {
    if (ignoreIndex.count(bare.substr(0, end)) || ignoreIndex.count(withDot.substr(0, 2 + end))) {
      return true;
    }
    const std::size_t sep = bare.find(kSeparator, from);
    if (sep == std::string_view::npos) return false;
    end = sep;
    from = sep + 1;
  }
}

}  // namespace quorvel
