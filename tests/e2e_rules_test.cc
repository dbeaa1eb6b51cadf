// End-to-end runs of the naming rules, regular expressions and glob keys.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "test_util.h"

namespace quorvel {
namespace {

TEST(E2eRulesTest, EveryAcceptedName) {
  runE2eCases({
      {"each rule under each of its names",
       "ls:\n"
       "  .a: lowercase\n  .b: camelcase\n  .c: camelCase\n  .d: pascalcase\n"
       "  .e: PascalCase\n  .f: snakecase\n  .g: snake_case\n  .h: kebabcase\n"
       "  .i: kebab-case\n  .j: pointcase\n  .k: point.case\n  .l: regex:[a-z]+\n",
       {"ok.a",      "Bad.a", "okFine.b",  "Bad.b", "okFine.c",  "bad_c.c", "OkFine.d",  "bad.d",
        "OkFine.e",  "B-e.e", "ok_fine.f", "Bad.f", "ok_fine.g", "b-g.g",   "ok-fine.h", "b_h.h",
        "ok-fine.i", "B.i",   "ok.fine.j", "b-j.j", "ok.fine.k", "B.k",     "ok.l",      "b1.l"},
       1,
       "./B-e.e failed for rules: pascalcase\n./B.i failed for rules: kebabcase\n"
       "./B.k failed for rules: pointcase\n./Bad.a failed for rules: lowercase\n"
       "./Bad.b failed for rules: camelcase\n./Bad.f failed for rules: snakecase\n"
       "./b-g.g failed for rules: snakecase\n./b-j.j failed for rules: pointcase\n"
       "./b1.l failed for rules: regex ([a-z]+)\n./b_h.h failed for rules: kebabcase\n"
       "./bad.d failed for rules: pascalcase\n./bad_c.c failed for rules: camelcase\n"},
      {"unicode names",
       "ls:\n  .txt: camelcase\n  .dir: lowercase\n",
       {"\xc3\xa9tudeB.txt",
        "\xe6\x97\xa5"
        "B.txt",
        "\xc3\x9c"
        "ber/"},
       1,
       "./\xc3\x9c"
       "ber failed for rules: lowercase\n./\xe6\x97\xa5"
       "B.txt failed for rules: camelcase\n"},
  });
}

TEST(E2eRulesTest, RegularExpressions) {
  runE2eCases({
      {"missing pattern",
       "ls:\n  .js: regex\n",
       {"a.js"},
       1,
       "rule regex failed with regex pattern not exists\n"},
      {"empty pattern",
       "ls:\n  .js: 'lowercase | regex:'\n",
       {"a.js"},
       1,
       "rule regex failed with regex pattern is empty\n"},
      {"two patterns in one list",
       "ls:\n  .js: regex:[a-z]+ | regex:(?i)x[0-9]\n",
       {"abc.js", "X1.js", "Q.js"},
       1,
       "./Q.js failed for rules: regex ([a-z]+) | regex ((?i)x[0-9])\n"},
      {"colons and leading blank kept",
       "ls:\n  .js: 'regex:a:b'\n  .ts: 'regex: x'\n",
       {"a:b.js", "ab.js", " x.ts", "x.ts"},
       1,
       "./ab.js failed for rules: regex (a:b)\n./x.ts failed for rules: regex ( x)\n"},
      {"bad pattern stops at the first judged name, even when another rule passes",
       "ls:\n  .js: lowercase | regex:(abc\n",
       {"a.js", "b.js"},
       1,
       "error parsing regexp: missing closing ): `^(abc$`\n"},
      {"bad pattern that no name reaches", "ls:\n  .js: regex:(abc\n", {"a.ts"}, 0, ""},
      {"bad pattern on a directory",
       "ls:\n  .dir: regex:[a\n",
       {"d/"},
       1,
       "error parsing regexp: missing closing ]: `[a$`\n"},
  });
}

TEST(E2eRulesTest, GlobKeys) {
  runE2eCases({
      {"star gives its rules to matched directories only",
       "ls:\n  .js: kebabcase\n  src/*:\n    .js: camelcase\n",
       {"src/a/fooBar.js", "src/a/deep/fooBar.js", "src/foo-bar.js", "src/Bad.js",
        "src/.hidden/x_y.js"},
       1,
       "./src/.hidden/x_y.js failed for rules: camelcase\n./src/Bad.js failed for rules: "
       "kebabcase\n"},
      {"pattern replaces a directory's own rules",
       "ls:\n  src/*:\n    .js: camelcase\n  src/special:\n    .js: kebabcase\n",
       {"src/special/foo-bar.js", "src/special/fooBar.js"},
       1,
       "./src/special/foo-bar.js failed for rules: camelcase\n"},
      {"double star at the end and in the middle",
       "ls:\n  .js: lowercase\n  src/**:\n    .js: kebabcase\n  lib/**/core:\n    .js: camelcase\n",
       {"src/Top.js", "src/a/B.js", "src/a/b/C.js", "lib/core/x-y.js", "lib/a/core/x-y.js",
        "lib/core/fooBar.js"},
       1,
       "./lib/a/core/x-y.js failed for rules: camelcase\n./lib/core/x-y.js failed for rules: "
       "camelcase\n"
       "./src/Top.js failed for rules: lowercase\n./src/a/B.js failed for rules: kebabcase\n"
       "./src/a/b/C.js failed for rules: kebabcase\n"},
      {"nested mapping under a pattern key",
       "ls:\n  '{app,web}':\n    .dir: kebabcase\n    views:\n      .js: pascalcase\n",
       {"app/views/Main.js", "web/views/main.js", "web/Bad_Dir/", "other/views/x.js"},
       1,
       "./web/Bad_Dir failed for rules: kebabcase\n./web/views/main.js failed for rules: "
       "pascalcase\n"},
      {"ignored directories stay ignored",
       "ls:\n  src/*:\n    .js: kebabcase\nignore: [src/gen]\n",
       {"src/gen/Bad.js", "src/app/Bad.js"},
       1,
       "./src/app/Bad.js failed for rules: kebabcase\n"},
      {"no match is dropped silently", "ls:\n  nothing/*:\n    .js: kebabcase\n", {"a.js"}, 0, ""},
      {"question mark alone is a plain key",
       "ls:\n  a?b:\n    .js: kebabcase\n",
       {"a?b/Bad.js", "axb/Bad.js"},
       1,
       "./a?b/Bad.js failed for rules: kebabcase\n"},
      {"malformed pattern reached",
       "ls:\n  src/[a-]x*:\n    .js: kebabcase\n",
       {"src/ax/a.js"},
       1,
       "syntax error in pattern\n"},
      {"malformed pattern not reached",
       "ls:\n  src/[a-]x*:\n    .js: kebabcase\n",
       {"a.js"},
       0,
       ""},
  });
}

TEST(E2eRulesTest, GlobMatchesThroughLinks) {
  ScopedTempDir dir;
  // The target is relative to the link's own directory, so src/link leads to real at the top.
  writeTree(dir.path(), {"real/Inner.js", "src/link -> ../real"});
  writeFile(dir.join(".quorvel.yml"), "ls:\n  src/*:\n    .js: kebabcase\n");
  // The link's own path gets the rules; the walk never enters it.
  RunResult got = runQuorvel(dir.path());
  // Inner.js breaks kebabcase, yet passes: its own path, real/Inner.js, lies under no configured
  // directory.
  EXPECT_EQ(0, got.status);
  EXPECT_EQ("", got.err);

  writeTree(dir.path(), {"src/dangling -> ../missing"});
  got = runQuorvel(dir.path());
  EXPECT_EQ(1, got.status);
  // The error names the matched link, not its target.
  EXPECT_EQ("stat ./src/dangling: No such file or directory\n", got.err);

  // A link cycle under "**" ends.
  ASSERT_EQ(0, ::unlink(dir.join("src/dangling").c_str()));
  // From real, .. is the root, so real/up/real/up could be followed without end.
  writeTree(dir.path(), {"real/up -> .."});
  // Quoted because a bare * starts a YAML alias.
  writeFile(dir.join(".quorvel.yml"), "ls:\n  '**':\n    .js: kebabcase\n");
  got = runQuorvel(dir.path());
  EXPECT_EQ(1, got.status);
  // One line only, although Inner.js can also be reached through src/link and real/up.
  EXPECT_EQ("./real/Inner.js failed for rules: kebabcase\n", got.err);
}

}  // namespace
}  // namespace quorvel
