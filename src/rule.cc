#include "rule.h"

#include "rule_camelcase.h"
#include "rule_kebabcase.h"
#include "rule_lowercase.h"
#include "rule_pascalcase.h"
#include "rule_pointcase.h"
#include "rule_regex.h"
#include "rule_snakecase.h"

namespace quorvel {
namespace {

RuleTable makeDefinitions() {
  static RuleLowercase lowercase;
  static RuleRegex regex;
  static RuleCamelCase camelcase;
  static RulePascalCase pascalcase;
  static RuleSnakeCase snakecase;
  static RuleKebabCase kebabcase;
  static RulePointCase pointcase;
  return {
      {"lowercase", lowercase.Init()},   {"regex", regex.Init()},
      {"camelcase", camelcase.Init()},   {"pascalcase", pascalcase.Init()},
      {"snakecase", snakecase.Init()},   {"kebabcase", kebabcase.Init()},
      {"pointcase", pointcase.Init()},
  };
}

Rule* definition(std::string_view name) {
  for (const auto& [canonical, rule] : definitions) {
    if (canonical == name) return rule;
  }
  return nullptr;
}

RuleTable makeRules() {
  RuleTable table;
  const std::pair<const char*, const char*> kAccepted[] = {
      {"lowercase", "lowercase"},   {"regex", "regex"},
      {"camelcase", "camelcase"},   {"camelCase", "camelcase"},
      {"pascalcase", "pascalcase"}, {"PascalCase", "pascalcase"},
      {"snakecase", "snakecase"},   {"snake_case", "snakecase"},
      {"kebabcase", "kebabcase"},   {"kebab-case", "kebabcase"},
      {"pointcase", "pointcase"},   {"point.case", "pointcase"},
  };
  for (const auto& [accepted, canonical] : kAccepted) {
    table.emplace_back(accepted, definition(canonical));
  }
  return table;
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

}  // namespace quorvel
