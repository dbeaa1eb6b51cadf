#include "rule.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "config.h"

namespace quorvel {
namespace {

// Whatever rules the table holds: each canonical name once, with an
// instance of its own that calls itself by that name; every accepted name
// leads to one of those instances, and each canonical name is accepted.
TEST(RuleTest, RegistryNamesLeadToTheirDefinitions) {
  std::set<std::string> canonical;
  std::set<Rule*> instances;
  for (const auto& [name, rule] : definitions) {
    EXPECT_TRUE(canonical.insert(name).second) << name << " defined twice";
    ASSERT_NE(nullptr, rule) << name;
    EXPECT_TRUE(instances.insert(rule).second) << name << " shares an instance";
    EXPECT_EQ(name, rule->GetName());
    EXPECT_EQ(rule, findRule(name)) << name;
  }
  std::set<std::string> accepted;
  for (const auto& [name, rule] : rules) {
    EXPECT_TRUE(accepted.insert(name).second) << name << " accepted twice";
    EXPECT_EQ(rule, findRule(name)) << name;
    EXPECT_EQ(1u, instances.count(rule)) << name << " leads to no definition";
    EXPECT_EQ(1u, canonical.count(rule->GetName())) << name;
  }

  struct Case {
    const char* accepted;
    const char* canonical;
  };
  const Case kAliases[] = {{"camelCase", "camelcase"},  {"PascalCase", "pascalcase"},
                           {"snake_case", "snakecase"}, {"kebab-case", "kebabcase"},
                           {"point.case", "pointcase"}, {"regex", "regex"}};
  for (const Case& c : kAliases) {
    // An alias leads to the very instance of its canonical name.
    EXPECT_EQ(findRule(c.canonical), findRule(c.accepted)) << c.accepted;
    EXPECT_EQ(c.canonical, findRule(c.accepted)->GetName()) << c.accepted;
  }
  for (const char* name : {"Lowercase", "CamelCase", "snake-case", "Regex", "", "lowercase "}) {
    EXPECT_EQ(nullptr, findRule(name)) << name;
  }
}

// A rule made per use gives each use a new instance of its own, of the
// same rule; any other rule's uses all share the registry's instance. The
// regex rule, whose uses each take a pattern, is made per use.
TEST(RuleTest, CopyRuleMakesOnlyPerUseRulesAfresh) {
  for (const auto& [name, rule] : definitions) {
    std::vector<std::unique_ptr<Rule>> owned;
    Rule* first = copyRule(rule, owned);
    Rule* second = copyRule(rule, owned);
    if (makeForUse(rule) == nullptr) {
      EXPECT_EQ(rule, first) << name;
      EXPECT_EQ(rule, second) << name;
      EXPECT_TRUE(owned.empty()) << name;
      continue;
    }
    EXPECT_NE(rule, first) << name;
    EXPECT_NE(first, second) << name;
    ASSERT_EQ(2u, owned.size()) << name;
    EXPECT_EQ(name, first->GetName());
    EXPECT_EQ(name, second->GetName());
  }
  EXPECT_NE(nullptr, makeForUse(findRule("regex")));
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
      {"Caf\xc3\xa9"
       "Bar",
       "Cafe\xcc\x81"
       "Bar"},
      {"\xc3\x89"
       "cole",
       "E\xcc\x81"
       "cole"},
      {"na\xc3\xafve-caf\xc3\xa9", "nai\xcc\x88ve-cafe\xcc\x81"},
      {"caf\xc3\xa9_2", "cafe\xcc\x81_2"},
      {"caf\xc3\xa9.b\xc3\xa9"
       "b\xc3\xa9",
       "cafe\xcc\x81.be\xcc\x81"
       "be\xcc\x81"},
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
    EXPECT_FALSE(findRule(rule)
                     ->Validate("\xcc\x81"
                                "abc")
                     .value())
        << rule;
  }
  EXPECT_FALSE(findRule("kebabcase")
                   ->Validate("ab-\xcc\x81"
                              "c")
                   .value());
  EXPECT_TRUE(findRule("kebabcase")
                  ->Validate("ab-e\xcc\x81\xcc\xa3"
                             "c")
                  .value());
  EXPECT_TRUE(findRule("camelcase")
                  ->Validate("cafe\xcc\x81"
                             "Bar")
                  .value());
  EXPECT_FALSE(findRule("camelcase")
                   ->Validate("Cafe\xcc\x81"
                              "Bar")
                   .value());
}

}  // namespace
}  // namespace quorvel
