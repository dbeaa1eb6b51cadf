// The Rule interface that every naming rule implements, and the registry
// that maps the rule names written in a configuration to rule instances.
#pragma once

#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "status.h"

namespace quorvel {

class Rule {
 public:
  virtual ~Rule() = default;

  // The text that names this rule in a failure report.
  virtual std::string GetErrorMessage() = 0;
  // The canonical name ("camelcase" also where "camelCase" was written).
  virtual std::string GetName() = 0;
  // Readies a new record: sets its canonical name. Returns the record.
  virtual Rule* Init() = 0;
  // Receives the parameters written after the rule's name. A failure means
  // that the rule rejects them; only the regex rule ever rejects any.
  virtual Status SetParameters(const std::vector<std::string>& params) = 0;
  // Whether `value` satisfies the rule. A failure means that the rule could
  // not judge at all. Safe to call from several threads at once.
  virtual Result<bool> Validate(std::string_view value) = 0;
};

// The rules of one extension key, in the order of its rule lists.
using RuleList = std::vector<Rule*>;

// The fields and operations that the rule records share: the canonical
// `Name`, a reader-writer lock, and parameters that are accepted and ignored.
class RuleRecord : public Rule {
 public:
  std::string GetErrorMessage() override { return GetName(); }
  std::string GetName() override {
    std::unique_lock<std::shared_mutex> lock(mutex_);
    return Name;
  }
  Status SetParameters(const std::vector<std::string>&) override { return Status(); }

  std::string Name;

 protected:
  std::shared_mutex mutex_;
};

// A registry table: a name and the registry's instance, in table order.
using RuleTable = std::vector<std::pair<std::string, Rule*>>;

// Both are read from the one table of rules in rule.cc, filled before
// main() runs and never changed: canonical name to the registry's instance
// of each rule, and accepted name (canonical names and aliases) to the same
// instances.
extern const RuleTable definitions;
extern const RuleTable rules;

// The instance registered under the accepted name `name` (compared byte for
// byte), or nullptr.
Rule* findRule(std::string_view name);

// For the registry's instance `rule` of a rule whose uses each take
// parameters of their own (regex): a new instance, not yet Init()ed. Null
// for a rule whose uses all share the registry's instance.
std::unique_ptr<Rule> makeForUse(Rule* rule);

}  // namespace quorvel
