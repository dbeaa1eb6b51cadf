// The editor schema schema/quorvel.schema.json names the rules in the one
// pattern that checks rule lists; the names there must be the registry's
// accepted names, no more and no fewer.
#include <gtest/gtest.h>
#include <re2/re2.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "rule.h"

namespace quorvel {
namespace {

TEST(SchemaTest, RuleNamesAreTheRegistrys) {
  std::ifstream in(std::string(QUORVEL_SOURCE_DIR) + "/schema/quorvel.schema.json");
  ASSERT_TRUE(in) << "schema/quorvel.schema.json not found";
  std::ostringstream text;
  text << in.rdbuf();
  const std::string schema = text.str();

  // Every group of names written as (?:a|b|...) in the schema's text, where
  // a name's "." is escaped for the regular expression and for JSON.
  const RE2 group(R"(\(\?:((?:[A-Za-z_-]|\\\\\.)+(?:\|(?:[A-Za-z_-]|\\\\\.)+)+)\))");
  re2::StringPiece rest(schema);
  std::string names;
  std::vector<std::vector<std::string>> groups;
  while (RE2::FindAndConsume(&rest, group, &names)) {
    RE2::GlobalReplace(&names, R"(\\\\\.)", ".");
    std::vector<std::string> split;
    std::istringstream items(names);
    for (std::string name; std::getline(items, name, '|');) split.push_back(name);
    std::sort(split.begin(), split.end());
    groups.push_back(split);
  }

  std::vector<std::string> registry;
  for (const auto& [name, rule] : rules) registry.push_back(name);
  std::sort(registry.begin(), registry.end());
  ASSERT_EQ(1u, groups.size()) << "the rule names must stand in one group of the schema";
  EXPECT_EQ(registry, groups[0]);
}

}  // namespace
}  // namespace quorvel
