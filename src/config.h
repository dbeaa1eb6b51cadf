// The Config record (the decoded configuration file) and what is built
// from it before the walk: the index of directory keys with their rule
// lists (index.h), the expansion of glob directory keys, and the ignore set
// (ignore.h). config_decode.cc decodes the file into the record.
//
// Directory keys, ignore lookups and glob results use the full-path form:
// ".", the separator, then the path below the working directory.
#pragma once

#include <functional>
#include <memory>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "config_names.h"
#include "env.h"
#include "ignore.h"
#include "os.h"
#include "rule.h"
#include "status.h"
#include "yaml_tree.h"

namespace quorvel {

class Index;

class Config {
 public:
  // The mapping under "ls"; null when absent or null.
  std::shared_ptr<const ls> Ls;
  // The texts under "ignore".
  std::vector<std::string> Ignore;
  // Where a text stands in the configuration file: line and column, from 1
  // (0: nowhere).
  struct Place {
    int line = 0;
    int column = 0;
  };
  // The first top-level "ls" key, and each item of Ignore, as decoded.
  Place LsKey;
  std::vector<Place> IgnoreItems;

  // The one-entry mapping {".": Ls}, the directory keys below the walk
  // root ".", for getIndex.
  std::shared_ptr<const ls> getLs() const;

  // Builds the index from the mapping `list` of directory keys (getLs). Failures: "rule %s not
  // exists", "rule %s failed with %s", and a configuration value of the
  // wrong kind ("rule list of %s in %s is not a text").
  Result<Index> getIndex(const ls& list) const;

  // Adds the rule lists of the mapping `list`, whose directory key is `key`,
  // and of every mapping below it to `index`, which keeps `list`.
  Status walkIndex(Index& index, const std::string& key, std::shared_ptr<const ls> list) const;

  // Replaces each directory key holding '*', '{' or '}' by the full paths
  // of the existing directories that it matches. Failures: "syntax error in
  // pattern", or the host's error for a match whose status can't be read.
  // The directories for which `passOver` is true are not listed
  // (expandGlob's PassOver); for a key without rules, nor are those for
  // which `passOverRuleless` is.
  Status globIndex(Index& index, Env& env = *Env::Default(),
                   const std::function<bool(std::string_view)>& passOver = nullptr,
                   const std::function<bool(std::string_view)>& passOverRuleless = nullptr) const;

  const std::vector<std::string>& getIgnore() const;
  IgnoreIndex getIgnoreIndex() const;

 private:
  mutable std::shared_mutex mutex_;
};

// Decodes the configuration file's text `bytes` (readYaml's first
// document) into `config`: the mapping under "ls" into Ls, the texts under
// "ignore" into Ignore. Other top-level keys are ignored. An empty
// document, or a document that is null, leaves both fields empty. The
// places of the first "ls" key and of the ignore items go to LsKey and
// IgnoreItems. A
// repeated key replaces the earlier entry, except that a second top-level
// "ls" mapping adds its entries to the first.
// Failures: readYaml's; "yaml: unmarshal errors:\n  line N: cannot
// unmarshal !!T `text` into <target>", one line per value of the wrong
// kind, with the target "Config" (the document), "ls", "[]string" (the
// ignore list) or "string" (an ignore item or a top-level key); and
// "yaml: invalid map key: <key>" for a list or mapping used as a key below
// "ls", written in flow style. On failure `config` is left unchanged.
Status decodeConfig(std::string_view bytes, Config& config);

// The rule instance to use for one use of the registry's `rule` in a rule
// list: the shared instance itself, or a new instance (stored in `owned`)
// for a rule that the registry makes per use (makeForUse).
Rule* copyRule(Rule* rule, std::vector<std::unique_ptr<Rule>>& owned);

}  // namespace quorvel
