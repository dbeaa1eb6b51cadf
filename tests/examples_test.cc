// Runs the built binary in each recipe of examples/ and compares its report
// with the recipe's file expected-report, whose lines begin with the mask
// "YYYY/MM/DD hh:mm:ss " where a run prints the date and time.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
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

// What a work tree holds in its .git folder, and none of it named by the
// project.
const std::vector<std::string> kGitFolder = {".git/",
                                             ".git/HEAD",
                                             ".git/ORIG_HEAD",
                                             ".git/refs/heads/",
                                             ".git/hooks/pre-commit.sample",
                                             ".git/objects/info/"};

// A newcomer's first run happens in a git work tree: every recipe gives the
// same report there.
TEST(ExamplesTest, EachRecipeLeavesGitsFolderAlone) {
  const std::vector<Recipe> recipes = readRecipes(std::string(QUORVEL_SOURCE_DIR) + "/examples");
  for (const Recipe& recipe : recipes) {
    SCOPED_TRACE(recipe.name);
    ScopedTempDir dir;
    std::error_code ec;
    std::filesystem::copy(
        recipe.dir, dir.path(),
        std::filesystem::copy_options::recursive | std::filesystem::copy_options::copy_symlinks,
        ec);
    ASSERT_FALSE(ec) << ec.message();
    writeTree(dir.path(), kGitFolder);
    const RunResult run = runQuorvel(dir.path());
    EXPECT_EQ(recipe.expected, run.err);
    EXPECT_EQ(recipe.expected.empty() ? 0 : 1, run.status);
  }
}

// The first configuration that the READMEs show passes a tree of good names
// in a git work tree.
TEST(ExamplesTest, FirstConfigurationOfEachReadmeLeavesGitsFolderAlone) {
  for (const char* readme : {"README.md", "packaging/npm/README.md.in"}) {
    SCOPED_TRACE(readme);
    std::ifstream in(std::string(QUORVEL_SOURCE_DIR) + "/" + readme);
    std::stringstream text;
    text << in.rdbuf();
    const std::string markdown = text.str();
    const std::size_t start = markdown.find("```yaml\n");
    ASSERT_NE(std::string::npos, start);
    const std::size_t end = markdown.find("```", start + 8);
    ASSERT_NE(std::string::npos, end);
    ScopedTempDir dir;
    writeFile(dir.join(".quorvel.yml"), markdown.substr(start + 8, end - start - 8));
    std::vector<std::string> tree = kGitFolder;
    tree.insert(tree.end(), {"src/", "src/app-main.js", "src/components/", "README.md"});
    writeTree(dir.path(), tree);
    const RunResult run = runQuorvel(dir.path());
    EXPECT_EQ("", run.err);
    EXPECT_EQ(0, run.status);
  }
}

}  // namespace
}  // namespace quorvel
