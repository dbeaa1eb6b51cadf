// The documents that name the rules hold the registry's names, no more and
// no fewer: README.md's rules table, the manual page's RULES section, the
// editor schema (the pattern that checks rule lists, the table an editor
// shows and the sentences that list the rules) and the npm package's
// README, which scripts/npm-readme writes. A rule added to the table in
// rule.cc and forgotten in one of them fails here, and so does a document
// that names a rule the table no longer has.
#include <gtest/gtest.h>
#include <re2/re2.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "rule.h"

namespace quorvel {
namespace {

std::string sourcePath(const std::string& relative) {
  return std::string(QUORVEL_SOURCE_DIR) + "/" + relative;
}

std::string readSource(const std::string& relative) {
  std::ifstream in(sourcePath(relative));
  EXPECT_TRUE(in) << relative << " not found";
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// What the script `relative` writes on standard output.
std::string runScript(const std::string& relative) {
  std::string out;
  FILE* pipe = ::popen(sourcePath(relative).c_str(), "r");
  EXPECT_NE(nullptr, pipe) << relative;
  if (pipe == nullptr) return out;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  EXPECT_EQ(0, ::pclose(pipe)) << relative << " failed";
  return out;
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> result;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) result.push_back(line);
  return result;
}

// The lines of `text` after the line `heading` up to the next line that
// begins with `level` (the next heading of the same level).
std::string section(const std::string& text, const std::string& heading, const std::string& level) {
  std::string result;
  bool in = false;
  for (const std::string& line : lines(text)) {
    if (line.rfind(level, 0) == 0)
      in = line == heading;
    else if (in)
      result += line + "\n";
  }
  return result;
}

// The names of `text`, a rule's name with what follows it: "regex:PATTERN"
// is "regex", and roff's "\-" a "-".
std::vector<std::string> names(std::string text) {
  RE2::GlobalReplace(&text, R"(\\-)", "-");
  text = text.substr(0, text.find(':'));
  std::vector<std::string> result;
  re2::StringPiece rest(text);
  std::string name;
  const RE2 word(R"(([A-Za-z][A-Za-z_.-]*[A-Za-z]))");
  while (RE2::FindAndConsume(&rest, word, &name)) {
    if (name != "or" && name != "and") result.push_back(name);
  }
  return result;
}

// The names in the first column of a Markdown table whose rows begin with
// a name in backquotes: "| `camelcase` (`camelCase`) | ...".
std::vector<std::string> tableNames(const std::string& text) {
  std::vector<std::string> result;
  for (const std::string& line : lines(text)) {
    if (line.rfind("| `", 0) != 0) continue;
    for (std::string& name : names(line.substr(1, line.find('|', 1) - 1))) {
      result.push_back(name);
    }
  }
  return result;
}

// The names in the tags of the man page's RULES section: the line after
// each ".TP", such as `.BR camelcase " (" camelCase )`.
std::vector<std::string> manNames(const std::string& page) {
  std::vector<std::string> result;
  const std::vector<std::string> rules = lines(section(page, ".SH RULES", ".SH "));
  for (std::size_t i = 0; i + 1 < rules.size(); ++i) {
    if (rules[i] != ".TP") continue;
    const std::string& tag = rules[i + 1];
    for (std::string& name : names(tag.substr(tag.find(' ') + 1))) result.push_back(name);
  }
  return result;
}

// The names of each sentence of `text` that lists the rules: from `lead`
// up to "regex:PATTERN", as "Rules: lowercase, camelcase (camelCase), ...,
// regex:PATTERN".
std::vector<std::vector<std::string>> sentenceNames(const std::string& text,
                                                    const std::string& lead) {
  std::vector<std::vector<std::string>> result;
  for (std::size_t at = text.find(lead); at != std::string::npos; at = text.find(lead, at + 1)) {
    const std::size_t end = text.find("regex:PATTERN", at);
    if (end == std::string::npos) break;
    result.push_back(names(text.substr(at + lead.size(), end - at - lead.size()) + "regex"));
  }
  return result;
}

// The names of every group written as (?:a|b|...) in the schema's
// patterns, where a name's "." is escaped for the regular expression and
// for JSON.
std::vector<std::vector<std::string>> patternNames(const std::string& schema) {
  const RE2 group(R"(\(\?:((?:[A-Za-z_-]|\\\\\.)+(?:\|(?:[A-Za-z_-]|\\\\\.)+)+)\))");
  re2::StringPiece rest(schema);
  std::string text;
  std::vector<std::vector<std::string>> result;
  while (RE2::FindAndConsume(&rest, group, &text)) {
    RE2::GlobalReplace(&text, R"(\\\\\.)", ".");
    std::vector<std::string> split;
    std::istringstream items(text);
    for (std::string name; std::getline(items, name, '|');) split.push_back(name);
    result.push_back(split);
  }
  return result;
}

std::vector<std::string> sorted(std::vector<std::string> names) {
  std::sort(names.begin(), names.end());
  return names;
}

TEST(DocsTest, RuleNamesAreTheRegistrys) {
  std::vector<std::string> registry;
  for (const auto& [name, rule] : rules) registry.push_back(name);
  registry = sorted(registry);

  const std::string readme = readSource("README.md");
  const std::string schema = readSource("schema/quorvel.schema.json");
  // The JSON strings' line feeds, so that the table an editor shows reads
  // as Markdown.
  std::string schemaText = schema;
  RE2::GlobalReplace(&schemaText, R"(\\n)", "\n");
  const std::string npmReadme = runScript("scripts/npm-readme");

  struct Document {
    std::string what;
    std::vector<std::vector<std::string>> lists;
  };
  const Document documents[] = {
      {"README.md, the table under ## Rules", {tableNames(section(readme, "## Rules", "## "))}},
      {"packaging/quorvel.1.in, .SH RULES", {manNames(readSource("packaging/quorvel.1.in"))}},
      {"the schema's pattern of rule names", patternNames(schema)},
      {"the schema's markdownDescription table", {tableNames(schemaText)}},
      {"the schema's description (Rules: ...)", sentenceNames(schema, "Rules: ")},
      {"the schema's message for an unknown rule", sentenceNames(schema, "The rules are ")},
      {"the npm README, the table under ## Rules",
       {tableNames(section(npmReadme, "## Rules", "## "))}},
  };
  for (const Document& document : documents) {
    ASSERT_EQ(1u, document.lists.size()) << document.what << ": the rules must be listed once";
    EXPECT_EQ(registry, sorted(document.lists[0])) << document.what;
  }
}

// The npm package's README names the package of every platform that
// `make npm` ships.
TEST(DocsTest, NpmReadmeNamesEveryPlatform) {
  const std::string npmReadme = runScript("scripts/npm-readme");
  for (const std::string& line : lines(readSource("packaging/platforms"))) {
    if (line.empty() || line[0] == '#') continue;
    const std::string package = "`quorvel-" + line.substr(0, line.find_first_of(" \t")) + "`";
    EXPECT_NE(std::string::npos, npmReadme.find(package)) << package;
  }
}

}  // namespace
}  // namespace quorvel
