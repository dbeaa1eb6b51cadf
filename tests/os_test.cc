#include "os.h"

#include <gtest/gtest.h>

#include <string>

namespace quorvel {
namespace {

std::string normalized(std::string text, char sep) {
  normalizeConfig(text.data(), text.size(), '/', sep);
  return text;
}

TEST(OsTest, NormalizeConfigOnBackslashHost) {
  struct Case {
    const char* in;
    const char* want;
  };
  const Case kCases[] = {
      {"src/components/ui:\n", "src\\components\\ui:\n"},
      {"- node_modules/cache\n", "- node_modules\\cache\n"},
      {".js: lowercase | regex:^[a-z/]+$\n", ".js: lowercase | regex:^[a-z/]+$\n"},
      {"- a/b:c/d\n", "- a\\b:c/d\n"},
      // Only a line feed ends a line; a carriage return alone does not.
      {"a/b: x\rc/d: y\r", "a\\b: x\rc/d: y\r"},
      {"a/b: x/y\r\nc/d: y/z\r\n", "a\\b: x/y\r\nc\\d: y/z\r\n"},
      {"ls: {src/a: {.js: x}}\n", "ls: {src/a: {.js: x}}\n"},
      {"# see a/b\n", "# see a\\b\n"},
      {"", ""},
      {"/", "\\"},
  };
  for (const Case& c : kCases) EXPECT_EQ(c.want, normalized(c.in, '\\')) << c.in;
}

TEST(OsTest, NormalizeConfigOnSlashHostChangesNothing) {
  const std::string text = "src/a/b:\n  .js: regex:a/b\n- x/y\n";
  EXPECT_EQ(text, normalized(text, '/'));
}

TEST(OsTest, NormalizeConfigKeepsLengthAndBuffer) {
  std::string text = "a/b:/c\nd/e";
  char* data = text.data();
  EXPECT_EQ(data, normalizeConfig(data, text.size(), '/', '\\'));
  EXPECT_EQ(std::string("a\\b:/c\nd\\e"), text);
}

TEST(OsTest, PathHelpers) {
  EXPECT_EQ(std::string(".") + kSeparator + ".", getFullPath("."));
  EXPECT_EQ(std::string(".") + kSeparator + "src", getFullPath("src"));
  EXPECT_EQ(std::string("a") + kSeparator + "b", joinPath("a", "b"));

  const std::string sep(1, kSeparator);
  struct Case {
    std::string path;
    std::string want;
  };
  const Case kCases[] = {
      {"." + sep + ".", "."},
      {"." + sep + "src" + sep + "Foo.js", "Foo.js"},
      {"a" + sep + sep, "a"},
      {"name", "name"},
      {"", "."},
      {sep + sep, sep},
  };
  for (const Case& c : kCases) EXPECT_EQ(c.want, baseName(c.path)) << c.path;
}

}  // namespace
}  // namespace quorvel
