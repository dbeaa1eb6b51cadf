#include "linter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "os.h"
#include "rule.h"
#include "test_util.h"

namespace quorvel {
namespace {

// A rule that records every name it judges and fails the names it is told.
class FakeRule : public RuleRecord {
 public:
  explicit FakeRule(std::string failFor = "\x01never", bool broken = false)
      : failFor_(std::move(failFor)), broken_(broken) {}
  Rule* Init() override {
    Name = "fake";
    return this;
  }
  // The value is recorded before the rule can break or fail, so seen also proves that a rule was
  // reached. A failFor_ of "*" fails each value; otherwise only an exact match fails.
  Result<bool> Validate(std::string_view value) override {
    seen.emplace_back(value);
    if (broken_) return Status::failure("cannot judge");
    return failFor_ != "*" && value != failFor_;
  }

  std::vector<std::string> seen;

 private:
  std::string failFor_;
  bool broken_;
};

TEST(LinterTest, ValidateFileTakesTheLongestConfiguredEnding) {
  FakeRule testJs, js, eslintrc, dir;
  Index index;
  auto rules = std::make_shared<RuleMap>();
  (*rules)[".test.js"] = {&testJs};
  (*rules)[".js"] = {&js};
  (*rules)[".eslintrc"] = {&eslintrc};
  (*rules)[".dir"] = {&dir};
  index.set(".", rules);
  Linter linter;
  for (const char* path : {"./Foo.test.js", "./Foo.js", "./Foo.spec.js", "./a..js", "./.eslintrc",
                           "./Makefile", "./x.ts", "./notes.dir", "./sub/Q.js"}) {
    ASSERT_TRUE(validateFile(linter, index, p(path)).ok()) << path;
  }
  EXPECT_EQ((std::vector<std::string>{"Foo"}), testJs.seen);
  EXPECT_EQ((std::vector<std::string>{"Foo", "Foo.spec", "a.", "Q"}), js.seen);
  EXPECT_EQ((std::vector<std::string>{""}), eslintrc.seen);
  EXPECT_EQ((std::vector<std::string>{"notes"}), dir.seen);
  EXPECT_TRUE(linter.getErrors().empty());
}

TEST(LinterTest, ValidateDirUsesItsOwnEntryAndNeverTheRoot) {
  FakeRule rootDir, srcDir;
  Index index;
  index.set(".", std::make_shared<RuleMap>(RuleMap{{".dir", {&rootDir}}}));
  index.set(p("./src"), std::make_shared<RuleMap>(RuleMap{{".dir", {&srcDir}}}));
  index.set(p("./bare"), std::make_shared<RuleMap>());
  Linter linter;
  for (const char* path :
       {"./.", "./lib", "./my.lib", "./src", "./src/inner", "./bare", "./bare/below"}) {
    ASSERT_TRUE(validateDir(linter, index, p(path)).ok()) << path;
  }
  EXPECT_EQ((std::vector<std::string>{"lib", "my.lib"}), rootDir.seen);
  EXPECT_EQ((std::vector<std::string>{"src", "inner"}), srcDir.seen);
}

TEST(LinterTest, RecordsANameOnlyWhenEveryRuleFails) {
  FakeRule failsFoo("Foo"), failsAll("*"), passes;
  Index index;
  index.set(
      ".", std::make_shared<RuleMap>(RuleMap{
               {".a", {&failsFoo, &failsAll}}, {".b", {&failsAll, &passes}}, {".c", {&failsAll}}}));
  Linter linter;
  for (const char* path : {"./Foo.a", "./Bar.a", "./Foo.b", "./x.c"}) {
    ASSERT_TRUE(validateFile(linter, index, p(path)).ok());
  }
  const auto& errors = linter.getErrors();
  ASSERT_EQ(2u, errors.size());
  EXPECT_EQ(p("./Foo.a"), errors[0]->getPath());
  EXPECT_EQ(&index.find(".")->at(".a"), errors[0]->getRules());
  EXPECT_EQ(p("./x.c"), errors[1]->getPath());
}

TEST(LinterTest, ARuleThatCannotJudgeEndsTheValidationAfterTheOthers) {
  FakeRule broken("", true), after("*");
  Index index;
  index.set(".", std::make_shared<RuleMap>(RuleMap{{".js", {&broken, &after}}}));
  Linter linter;
  Status status = validateFile(linter, index, p("./a.js"));
  EXPECT_EQ("cannot judge", status.message());
  EXPECT_EQ((std::vector<std::string>{"a"}), after.seen);
  // The second rule ran and failed "a", yet no error is recorded, because the broken rule left the
  // verdict open.
  EXPECT_TRUE(linter.getErrors().empty());
}

}  // namespace
}  // namespace quorvel
