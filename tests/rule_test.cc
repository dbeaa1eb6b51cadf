#include "rule.h"

#include <gtest/gtest.h>

#include <set>

namespace quorvel {
namespace {

TEST(RuleTest, RegistryHoldsSevenRulesUnderTwelveNames) {
  ASSERT_EQ(7u, definitions.size());
  ASSERT_EQ(12u, rules.size());
  const char* kCanonical[] = {"lowercase", "regex",     "camelcase", "pascalcase",
                              "snakecase", "kebabcase", "pointcase"};
  for (std::size_t i = 0; i < definitions.size(); ++i) {
    EXPECT_EQ(kCanonical[i], definitions[i].first);
    EXPECT_EQ(kCanonical[i], definitions[i].second->GetName());
  }
  struct Case {
    const char* accepted;
    const char* canonical;
  };
  const Case kAliases[] = {{"camelCase", "camelcase"},   {"PascalCase", "pascalcase"},
                           {"snake_case", "snakecase"},  {"kebab-case", "kebabcase"},
                           {"point.case", "pointcase"},  {"regex", "regex"}};
  for (const Case& c : kAliases) {
    // An alias leads to the very instance of its canonical name.
    EXPECT_EQ(findRule(c.canonical), findRule(c.accepted)) << c.accepted;
    EXPECT_EQ(c.canonical, findRule(c.accepted)->GetName()) << c.accepted;
  }
  std::set<Rule*> instances;
  for (const auto& [name, rule] : rules) instances.insert(rule);
  EXPECT_EQ(7u, instances.size());
  for (const char* name : {"Lowercase", "CamelCase", "snake-case", "Regex", "", "lowercase "}) {
    EXPECT_EQ(nullptr, findRule(name)) << name;
  }
}

TEST(RuleTest, CharacterClassRulesIgnoreParameters) {
  for (const auto& [name, rule] : definitions) {
    if (name == "regex") continue;
    EXPECT_TRUE(rule->SetParameters({}).ok());
    EXPECT_TRUE(rule->SetParameters({"", "x"}).ok());
    EXPECT_TRUE(rule->Validate("").value()) << name;  // The empty name passes.
  }
}

}  // namespace
}  // namespace quorvel
