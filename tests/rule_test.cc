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

// A name stored decomposed, as older Mac volumes store names ("e" and
// U+0301 for "é"), is judged as the same name composed: a combining mark
// belongs to the letter or digit before it. A mark that follows nothing of
// the kind is no letter.
TEST(RuleTest, DecomposedNamesAreJudgedAsComposed) {
  const struct {
    const char* composed;
    const char* decomposed;
  } names[] = {
      {"caf\xc3\xa9", "cafe\xcc\x81"},
      {"Caf\xc3\xa9" "Bar", "Cafe\xcc\x81" "Bar"},
      {"\xc3\x89" "cole", "E\xcc\x81" "cole"},
      {"na\xc3\xafve-caf\xc3\xa9", "nai\xcc\x88ve-cafe\xcc\x81"},
      {"caf\xc3\xa9_2", "cafe\xcc\x81_2"},
      {"caf\xc3\xa9.b\xc3\xa9" "b\xc3\xa9", "cafe\xcc\x81.be\xcc\x81" "be\xcc\x81"},
      {"x\xc3\xa9X", "xe\xcc\x81X"},
  };
  for (const auto& [name, rule] : definitions) {
    if (name == "regex") continue;
    for (const auto& n : names) {
      EXPECT_EQ(rule->Validate(n.composed).value(), rule->Validate(n.decomposed).value())
          << name << ": " << n.composed;
    }
  }
  // A mark at the start, after a separator or after another mark's base
  // that is no letter stands alone.
  for (const char* rule : {"kebabcase", "camelcase", "pascalcase", "snakecase", "pointcase"}) {
    EXPECT_FALSE(findRule(rule)->Validate("\xcc\x81" "abc").value()) << rule;
  }
  EXPECT_FALSE(findRule("kebabcase")->Validate("ab-\xcc\x81" "c").value());
  EXPECT_TRUE(findRule("kebabcase")->Validate("ab-e\xcc\x81\xcc\xa3" "c").value());
  EXPECT_TRUE(findRule("camelcase")->Validate("cafe\xcc\x81" "Bar").value());
  EXPECT_FALSE(findRule("camelcase")->Validate("Cafe\xcc\x81" "Bar").value());
}

}  // namespace
}  // namespace quorvel
