// Whole glob keys on trees held in memory, links among them, compared
// with the plain reference.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "glob.h"
#include "glob_reference.h"
#include "glob_testing.h"
#include "memory_env.h"
#include "os.h"
#include "test_util.h"

namespace quorvel {
namespace {

// Keys on trees in memory, matched three ways: expanded before the walk,
// during the walk (where it takes the key), and by the plain reference.
struct TreeCase {
  const char* key;  // As configured, without the leading "./".
  std::vector<std::string> tree;
  std::vector<std::string> want;  // Sorted; or, with `malformed`, the
  bool malformed;                 // pattern error.
  bool walkTakes;
};

TEST(GlobTreeTest, KeysReadAsWritten) {
  if (kSeparator != '/') GTEST_SKIP() << "trees in memory use /";
  const std::vector<TreeCase> cases = {
      // A class protects no brace or comma.
      {"src/{[,],x}", {"src/x/", "src/]/"}, {}, true, false},
      {"src/{[,],x}", {"src/"}, {}, false, false},  // Nothing compared with "[".
      {"src/[{]*", {"src/a/"}, {}, true, false},
      {"src/[{a,b}]x",
       {"src/ax/", "src/bx/", "src/{x/", "src/,x/"},
       {"src/ax", "src/bx"},
       false,
       true},
      {"src/{a[b,c}]x", {"src/abx/", "src/c]x/", "src/a[bx/"}, {"src/abx", "src/c]x"}, false, true},
      // A component that is "**" once the groups are replaced spans
      // directories, wherever its stars stand.
      {"src/**{}/x", {"src/x/", "src/a/b/x/", "src/ax/"}, {"src/a/b/x", "src/x"}, false, true},
      {"src/{}**/x", {"src/x/", "src/a/b/x/", "src/ax/"}, {"src/a/b/x", "src/x"}, false, true},
      {"src/{*,}*/x",
       {"src/x/", "src/a/x/", "src/a/b/x/"},
       {"src/a/b/x", "src/a/x", "src/x"},
       false,
       true},
      {"src/{**,q}/x",
       {"src/x/", "src/a/b/x/", "src/q/x/"},
       {"src/a/b/x", "src/q/x", "src/x"},
       false,
       true},
      {"src/{a,**}.d", {"src/a.d/", "src/b/c.d/", "src/q.d/"}, {"src/a.d", "src/q.d"}, false, true},
      // Groups that skip components.
      {"{a/,}{a/,}x", {"x/", "a/x/", "a/a/x/", "a/a/a/x/"}, {"a/a/x", "a/x", "x"}, false, true},
      // A link back up that a "**" does not enter is entered by name.
      {"**/*/**", {"c/", "c/l -> ."}, {"c/l", "c/l/l"}, false, true},
      // A malformed part that no entry reaches, and the same reached.
      {"*/{a/,b/}{a/,b/}{zzz/q[{c/,},}x", {"d/a/b/x/", "d/a/x/", "f"}, {"d/a/b/x"}, false, false},
      {"*/{a/,b/}{a/,b/}{zzz/q[{c/,},}x", {"d/a/b/zzz/q/"}, {}, true, false},
  };
  for (const TreeCase& c : cases) {
    MemoryEnv env;
    env.add(c.tree);
    const std::string key = std::string("./") + c.key;
    std::size_t spelled = 0;
    bool web = false;
    const Result<std::vector<std::string>> expanded = expandedMatches(key, env);
    const Result<std::vector<std::string>> reference =
        referenceMatches(key, env, 1000, &spelled, &web);
    bool taken = false;
    const Result<std::vector<std::string>> walked = walkedMatches(key, env, &taken);
    EXPECT_EQ(c.walkTakes, taken) << c.key;
    if (c.malformed) {
      ASSERT_FALSE(expanded.ok()) << c.key;
      EXPECT_EQ("syntax error in pattern", expanded.status().message()) << c.key;
      EXPECT_FALSE(reference.ok()) << c.key;
      continue;
    }
    ASSERT_TRUE(expanded.ok()) << c.key << ": " << expanded.status().message();
    EXPECT_EQ(c.want, expanded.value()) << c.key;
    ASSERT_TRUE(reference.ok()) << c.key;
    EXPECT_EQ(c.want, reference.value()) << c.key;
    if (taken) {
      ASSERT_TRUE(walked.ok()) << c.key;
      EXPECT_EQ(c.want, walked.value()) << c.key;
    }
  }
}

// A key with groups matches what the texts that it spells out match, each
// read as written: where an alternative leaves a component of the base
// empty, "." or "..", the base is cleaned as that text's base would be.
// Held on both routes, with the matches wanted from the key itself too.
TEST(GlobTreeTest, GroupsMatchWhatTheirTextsMatch) {
  if (kSeparator != '/') GTEST_SKIP() << "trees in memory use /";
  const std::vector<std::string> tree = {"ab/",      "x/ab/",    "x/y/ab/", "x/ab/ac/",
                                         "apps/a1/", "apps/ab/", "y/"};
  const struct {
    const char* key;
    std::vector<const char*> texts;
    std::vector<std::string> want;
  } cases[] = {
      {"{x,}/a*", {"x/a*", "/a*"}, {"ab", "apps", "x/ab"}},
      {"{}/a*", {"/a*"}, {"ab", "apps"}},
      {"{,}/a*", {"/a*"}, {"ab", "apps"}},
      {"{x}//a*", {"x//a*"}, {"x/ab"}},
      {"{x/}/a*", {"x//a*"}, {"x/ab"}},
      {"{x/..}/*", {"x/../*"}, {"ab", "apps", "x", "y"}},
      {"x/{..}/a*", {"x/../a*"}, {"ab", "apps"}},
      {"{.,x}/a*", {"./a*", "x/a*"}, {"ab", "apps", "x/ab"}},
      {"{apps,}/*", {"apps/*", "/*"}, {"ab", "apps", "apps/a1", "apps/ab", "x", "y"}},
      // Groups one after the other, and nested, each way with its base.
      {"{x,}/{y,}/a*", {"x/y/a*", "x//a*", "/y/a*", "//a*"}, {"ab", "apps", "x/ab", "x/y/ab"}},
      {"{{x,},y/..}/a*", {"x/a*", "/a*", "y/../a*"}, {"ab", "apps", "x/ab"}},
      {"x{,/y}/a*", {"x/a*", "x/y/a*"}, {"x/ab", "x/y/ab"}},
      {"{x,}/ab/a*", {"x/ab/a*", "/ab/a*"}, {"x/ab/ac"}},
      // Past the first special character, an empty component matches no
      // name, written out or not.
      {"*/{x,}/a*", {"*/x/a*", "*//a*"}, {}},
      {"x/{y,}/a*", {"x/y/a*", "x//a*"}, {"x/ab", "x/y/ab"}},
  };
  const auto unite = [](std::vector<std::string>* all, const std::vector<std::string>& some) {
    all->insert(all->end(), some.begin(), some.end());
    std::sort(all->begin(), all->end());
    all->erase(std::unique(all->begin(), all->end()), all->end());
  };
  for (const auto& c : cases) {
    MemoryEnv env;
    env.add(tree);
    const std::string key = std::string("./") + c.key;
    const Result<std::vector<std::string>> expanded = expandedMatches(key, env);
    ASSERT_TRUE(expanded.ok()) << c.key << ": " << expanded.status().message();
    EXPECT_EQ(c.want, expanded.value()) << c.key;
    bool taken = false;
    const Result<std::vector<std::string>> walked = walkedMatches(key, env, &taken);
    ASSERT_TRUE(walked.ok()) << c.key;
    std::vector<std::string> textsExpanded;
    std::vector<std::string> textsWalked;
    bool textsTaken = true;
    for (const char* text : c.texts) {
      const Result<std::vector<std::string>> one = expandedMatches(std::string("./") + text, env);
      ASSERT_TRUE(one.ok()) << text;
      unite(&textsExpanded, one.value());
      bool oneTaken = false;
      const Result<std::vector<std::string>> oneWalked =
          walkedMatches(std::string("./") + text, env, &oneTaken);
      ASSERT_TRUE(oneWalked.ok()) << text;
      textsTaken = textsTaken && oneTaken;
      unite(&textsWalked, oneWalked.value());
    }
    EXPECT_EQ(textsExpanded, expanded.value()) << c.key;
    EXPECT_TRUE(taken) << c.key;
    EXPECT_TRUE(textsTaken) << c.key;
    EXPECT_EQ(textsWalked, walked.value()) << c.key;
    EXPECT_EQ("", disagreement(key, env, 64)) << c.key;
  }
}

// Whether a malformed component is reached below links, or a match whose
// status can't be read, does not depend on the link that reaches a
// directory first: a second link back to the root, met before the one that
// leads there, keeps nothing from it.
TEST(GlobTreeTest, WhatLinksReachDoesNotDependOnTheirOrder) {
  if (kSeparator != '/') GTEST_SKIP() << "trees in memory use /";
  const struct {
    const char* key;
    std::vector<std::string> tree;
    const char* error;              // Of the expansion, or empty;
    bool unreadable;                // else whether a match's status can't be read,
    std::vector<std::string> want;  // and the matches, where no two links
                                    // lead to one directory.
  } cases[] = {
      {"*/*/**/c.d/[", {"ab/c.d/y", "x/a -> .."}, "syntax error in pattern", false, {}},
      {"*/*/**/c.d/[",
       {"ab/c.d/y", "x/a -> ..", "ab/x -> .."},
       "syntax error in pattern",
       false,
       {}},
      {"*/*/**/c.d/*", {"ab/c.d/y -> nowhere", "x/a -> .."}, "", true, {"x/a/ab/c.d/y"}},
      {"*/*/**/c.d/*", {"ab/c.d/y -> nowhere", "x/a -> ..", "ab/x -> .."}, "", true, {}},
      // Below a link, a "**" goes round a cycle once, the base in it or
      // not, but never into the working directory.
      {"q/**/c.d", {"q/ab/c.d/", "q/ab/d/up -> .."}, "", false, {"q/ab/c.d", "q/ab/d/up/c.d"}},
      {"q/**/c.d", {"q/ab/c.d/", "q/ab/up -> .."}, "", false, {"q/ab/c.d", "q/ab/up/ab/c.d"}},
      {"q/**/c.d", {"q/ab/c.d/", "q/ab/up -> ../.."}, "", false, {"q/ab/c.d"}},
      // Spelled out, "{q/,}**/c.d" has two bases; both keep out the same.
      {"{q/,}**/c.d", {"q/ab/c.d/", "q/ab/up -> .."}, "", false, {"q/ab/c.d", "q/ab/up/ab/c.d"}},
  };
  for (const auto& c : cases) {
    MemoryEnv env;
    env.add(c.tree);
    const std::string key = std::string("./") + c.key;
    const std::string name = std::string(c.key) + " on " + std::to_string(c.tree.size());
    EXPECT_EQ("", disagreement(key, env, 64)) << name;
    const Result<std::vector<std::string>> expanded = expandedMatches(key, env);
    if (*c.error != '\0') {
      ASSERT_FALSE(expanded.ok()) << name;
      EXPECT_EQ(c.error, expanded.status().message()) << name;
      continue;
    }
    ASSERT_TRUE(expanded.ok()) << name << ": " << expanded.status().message();
    const bool unreadable =
        std::any_of(expanded.value().begin(), expanded.value().end(),
                    [&env](const std::string& path) { return !env.statPath(path, true).ok(); });
    EXPECT_EQ(c.unreadable, unreadable) << name;
    if (!c.want.empty()) EXPECT_EQ(c.want, expanded.value()) << name;
  }
}

// What matching a key costs per entry stays within a small multiple of the
// key's length, however many places of the key are live in a directory:
// groups that may each skip a component leave all of them live at once, and
// a malformed part that no entry reaches must not make the key spelled out
// into one pattern per way through its groups.
TEST(GlobTreeTest, CostPerEntryInProportionToTheKey) {
  if (kSeparator != '/') GTEST_SKIP() << "trees in memory use /";
  std::string skips = "./";
  for (int i = 0; i < 300; ++i) skips += "{a/,}";
  skips += "x";
  std::string dead = "./*/";
  for (int i = 0; i < 11; ++i) dead += "{a/,b/}";
  dead += "{zzz/q[{c/,},}x";
  constexpr std::size_t kFiles = 1000;
  std::vector<std::string> tree = {"x/", "a/a/x/"};
  for (std::size_t i = 0; i < kFiles; ++i) tree.push_back("f" + std::to_string(i));
  const struct {
    std::string key;
    std::vector<std::string> want;
  } cases[] = {{skips, {"a/a/x", "x"}}, {dead, {}}};
  for (const auto& c : cases) {
    MemoryEnv env;
    env.add(tree);
    std::uint64_t before = globSteps();
    const Result<std::vector<std::string>> expanded = expandedMatches(c.key, env);
    const std::uint64_t expanding = globSteps() - before;
    ASSERT_TRUE(expanded.ok()) << c.key.substr(0, 40) << ": " << expanded.status().message();
    EXPECT_EQ(c.want, expanded.value());
    EXPECT_LE(expanding, 8 * kFiles * c.key.size()) << c.key.substr(0, 40);
    bool taken = false;
    before = globSteps();
    const Result<std::vector<std::string>> walked = walkedMatches(c.key, env, &taken);
    const std::uint64_t walking = globSteps() - before;
    if (!taken) continue;
    ASSERT_TRUE(walked.ok());
    EXPECT_EQ(c.want, walked.value());
    EXPECT_LE(walking, 8 * kFiles * c.key.size()) << c.key.substr(0, 40);
  }
}

// Random keys on random trees with links: the three agree (the fuzz target
// globtree_fuzz does the same at length).
TEST(GlobTreeTest, RandomKeysAgreeWithTheReference) {
  if (kSeparator != '/') GTEST_SKIP() << "trees in memory use /";
  const std::vector<std::string> kNames = {"a", "b", "ab", "x", "c.d", "]", "{a"};
  const std::vector<std::string> kTargets = {".", "..", "a", "../a", "nowhere", "/a"};
  const std::vector<std::string> kPieces = {
      "a", "b", "x", "*", "**",  "?",     "[a-b]", "[^a]", "{",  "}",  ",",
      "/", "/", "[", "]", "\\*", "{a/,}", "{,b}",  "{*,}", "{}", ".d", "{a,b/x}"};
  std::mt19937 rng(20261217);
  auto below = [&rng](std::size_t n) {
    return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng);
  };
  for (int round = 0; round < 3000; ++round) {
    MemoryEnv env;
    std::vector<std::string> dirs = {""};
    const std::size_t entries = below(14);
    for (std::size_t i = 0; i < entries; ++i) {
      const std::string path = dirs[below(dirs.size())] + kNames[below(kNames.size())];
      try {
        const std::size_t kind = below(4);
        if (kind < 2 && std::count(path.begin(), path.end(), '/') < 3) {
          env.addDir(path);
          dirs.push_back(path + "/");
        } else if (kind == 2) {
          env.addFile(path);
        } else {
          env.addLink(path, kTargets[below(kTargets.size())]);
        }
      } catch (const std::invalid_argument&) {
        // The name is taken.
      }
    }
    std::string key = "./";
    const std::size_t pieces = 1 + below(7);
    for (std::size_t i = 0; i < pieces; ++i) key += kPieces[below(kPieces.size())];
    const std::string differs = disagreement(key, env, 64);
    ASSERT_TRUE(differs.empty()) << "round " << round << ", " << differs;
  }
}

}  // namespace
}  // namespace quorvel
