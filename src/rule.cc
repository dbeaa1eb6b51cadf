// The registry: one table that lists every rule with the names a rule list
// may call it by and how its uses get an instance. `definitions` and
// `rules` are read from it.
#include "rule.h"

#include <span>

#include "rule_camelcase.h"
#include "rule_kebabcase.h"
#include "rule_lowercase.h"
#include "rule_pascalcase.h"
#include "rule_pointcase.h"
#include "rule_regex.h"
#include "rule_snakecase.h"

namespace quorvel {
namespace {

// Makes an instance for one use of a rule.
using MakeRule = std::unique_ptr<Rule> (*)();

template <typename R>
std::unique_ptr<Rule> make() {
  return std::make_unique<R>();
}

// One rule: its canonical name, the other name that a rule list may call it
// by, the registry's instance, and, for a rule whose uses each take
// parameters of their own, how to make an instance per use (null: every use
// shares the registry's instance).
struct RuleRow {
  const char* name;
  const char* alias;  // Or null.
  Rule* rule;
  MakeRule perUse;
};

// The table: a plain array, which takes nothing from the heap.
std::span<const RuleRow> table() {
  static RuleLowercase lowercase;
  static RuleRegex regex;
  static RuleCamelCase camelcase;
  static RulePascalCase pascalcase;
  static RuleSnakeCase snakecase;
  static RuleKebabCase kebabcase;
  static RulePointCase pointcase;
  static const RuleRow rows[] = {
      {"lowercase", nullptr, lowercase.Init(), nullptr},
      {"regex", nullptr, regex.Init(), &make<RuleRegex>},
      {"camelcase", "camelCase", camelcase.Init(), nullptr},
      {"pascalcase", "PascalCase", pascalcase.Init(), nullptr},
      {"snakecase", "snake_case", snakecase.Init(), nullptr},
      {"kebabcase", "kebab-case", kebabcase.Init(), nullptr},
      {"pointcase", "point.case", pointcase.Init(), nullptr},
  };
  return rows;
}

RuleTable makeDefinitions() {
  RuleTable names;
  names.reserve(table().size());
  for (const RuleRow& row : table()) names.emplace_back(row.name, row.rule);
  return names;
}

RuleTable makeRules() {
  RuleTable names;
  for (const RuleRow& row : table()) {
    names.emplace_back(row.name, row.rule);
    if (row.alias != nullptr) names.emplace_back(row.alias, row.rule);
  }
  return names;
}

}  // namespace

const RuleTable definitions = makeDefinitions();
const RuleTable rules = makeRules();

Rule* findRule(std::string_view name) {
  for (const auto& [accepted, rule] : rules) {
    if (accepted == name) return rule;
  }
  return nullptr;
}

std::unique_ptr<Rule> makeForUse(Rule* rule) {
  for (const RuleRow& row : table()) {
    if (row.rule == rule) return row.perUse != nullptr ? row.perUse() : nullptr;
  }
  return nullptr;
}

}  // namespace quorvel
