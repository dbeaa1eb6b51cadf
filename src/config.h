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

// Directory key to its rule map. Rule maps are shared between the keys that
// one glob pattern produced. The index also owns the rule instances that
// were made for it (every use of "regex" has its own).
struct Index {
  StringMap<std::shared_ptr<RuleMap>> dirs;
  std::vector<std::unique_ptr<Rule>> owned;
};

// Every path or path prefix that the ignore list names, as written and in
// full-path form.
using IgnoreIndex = StringSet;

// The pattern keys of an index, prepared to be matched during the walk
// instead of by globIndex before it, and each one's rule map by rank (the
// rank of a key is its place among the pattern keys in byte order, the
// order in which globIndex takes them).
struct WalkGlobIndex {
  GlobSet globs;
  std::vector<const RuleMap*> rules;
};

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
  // and of every mapping below it to `index`.
  Status walkIndex(Index& index, const std::string& key, const ls* list) const;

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

// Prepares every pattern key of `index` to be matched during the walk;
// `globs->rules` stays empty when there is none. Anything but kNone means
// that globIndex must rewrite the index before the walk instead.
GlobFallback prepareWalkGlobs(const Index& index, const IgnoreIndex& ignoreIndex,
                              WalkGlobIndex* globs, Env& env = *Env::Default());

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
