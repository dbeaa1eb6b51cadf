#include "judging.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "config_names.h"

namespace quorvel {
namespace {

// The table of endings answers as findJudging does: the longest ending
// from the first dot on, ".dir" for directories and never the root, keys
// without a leading dot never. Random maps of endings that end alike,
// differ in one byte, are longer than the table holds, or hold no dot;
// names built from the same pieces, shorter and longer than eight bytes.
TEST(JudgingTest, EndingsAgreeWithFindJudging) {
  const std::string longEnding = "." + std::string(70, 'x');
  const std::vector<std::string> kKeys = {
      ".dir", ".ts",    ".d.ts", ".test.ts", ".s",      ".",        "ts",       ".tsx",
      ".TS",  ".a.b.c", ".x.ts", "",         ".d.ts.x", ".bcdefgh", longEnding, ".xx" + longEnding};
  const std::vector<std::string> kPieces = {"a",    ".",     "ts",      ".ts",     ".d",   "dir",
                                            "x",    "TS",    ".x",      ".s",      ".a.b", ".c",
                                            "test", ".test", "bcdefgh", longEnding};
  std::mt19937 rng(20261217);
  for (int round = 0; round < 300; ++round) {
    RuleMap rules;
    for (const std::string& key : kKeys) {
      if (rng() % 2 == 0) rules[key];
    }
    const Endings endings(&rules);
    for (int n = 0; n < 50; ++n) {
      std::string name;
      for (std::size_t k = rng() % 5; k > 0; --k) name += kPieces[rng() % kPieces.size()];
      for (const bool directory : {false, true}) {
        const Judging want = findJudging(&rules, name, directory);
        const Judging got = endings.find(name, directory);
        EXPECT_EQ(want.list, got.list) << name << " " << directory;
        EXPECT_EQ(want.name, got.name) << name << " " << directory;
      }
    }
    if (rules.count(".dir") != 0) {
      EXPECT_EQ(nullptr, endings.find(kRootPath, true).list);
      EXPECT_NE(nullptr, endings.find("src", true).list);
    }
  }
  const Endings none(nullptr);
  EXPECT_EQ(nullptr, none.find("a.ts", false).list);
  EXPECT_EQ(nullptr, none.find("a", true).list);
}

}  // namespace
}  // namespace quorvel
