// Runs the built binary in each recipe of examples/ and compares its report
// with the recipe's file expected-report, whose lines begin with the mask
// "YYYY/MM/DD hh:mm:ss " where a run prints the date and time.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_util.h"

namespace quorvel {
namespace {

TEST(ExamplesTest, EachRecipeGivesItsExpectedReport) {
  const std::vector<Recipe> recipes = readRecipes(std::string(QUORVEL_SOURCE_DIR) + "/examples");
  ASSERT_FALSE(recipes.empty());
  for (const Recipe& recipe : recipes) {
    SCOPED_TRACE(recipe.name);
    const RunResult run = runQuorvel(recipe.dir);
    EXPECT_EQ(recipe.expected, run.err);
    EXPECT_EQ(recipe.expected.empty() ? 0 : 1, run.status);
    EXPECT_EQ("", run.out);
  }
}

}  // namespace
}  // namespace quorvel
