// Runs the built binary in each recipe of examples/ and compares its report
// with the recipe's file expected-report, whose lines begin with the mask
// "YYYY/MM/DD hh:mm:ss " where a run prints the date and time.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "test_util.h"

namespace quorvel {
namespace {

TEST(ExamplesTest, EachRecipeGivesItsExpectedReport) {
  const std::filesystem::path examples = std::filesystem::path(QUORVEL_SOURCE_DIR) / "examples";
  int recipes = 0;
  for (const auto& entry : std::filesystem::directory_iterator(examples)) {
    if (!entry.is_directory()) continue;
    SCOPED_TRACE(entry.path().filename().string());
    ++recipes;
    const std::filesystem::path expectedFile = entry.path() / "expected-report";
    ASSERT_TRUE(std::filesystem::exists(entry.path() / ".quorvel.yml"));
    ASSERT_TRUE(std::filesystem::exists(expectedFile));
    const std::string expected = readExpectedReport(expectedFile.string());
    const RunResult run = runQuorvel(entry.path().string());
    EXPECT_EQ(expected, run.err);
    EXPECT_EQ(expected.empty() ? 0 : 1, run.status);
    EXPECT_EQ("", run.out);
  }
  EXPECT_GT(recipes, 0) << "no recipe in " << examples;
}

}  // namespace
}  // namespace quorvel
