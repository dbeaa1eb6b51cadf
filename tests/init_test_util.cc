#include "init_test_util.h"

#include <gtest/gtest.h>

#include <sstream>

#include "config.h"
#include "linter.h"
#include "log.h"
#include "os.h"

namespace quorvel {
namespace {

// Whether the line of a key whose comment starts at `comment` gives its
// folder no rules, and so judges nothing.
bool givesNoRules(const std::string& line, std::size_t comment) {
  return comment >= 4 && line.compare(comment - 4, 4, ": {}") == 0;
}

// `config` with every rule list replaced by one that no name passes, so
// that a run with it reports every name that a list judges.
std::string failingEverything(const std::string& config) {
  std::string out;
  std::istringstream lines(config);
  for (std::string line; std::getline(lines, line);) {
    const std::size_t comment = line.rfind("  # ");
    const std::size_t value = line.find(": ");
    if (comment != std::string::npos && line[0] == ' ' && value < comment &&
        !givesNoRules(line, comment)) {
      line = line.substr(0, value) + ": 'regex:\\b\\B'" + line.substr(comment);
    }
    out += line + "\n";
  }
  return out;
}

}  // namespace

std::string body(const std::string& config) {
  const std::size_t ls = config.find("ls:");
  return ls == std::string::npos ? config : config.substr(ls);
}

Counted countedIn(const std::string& config) {
  Counted counted;
  std::istringstream lines(config);
  for (std::string line; std::getline(lines, line);) {
    const std::size_t comment = line.rfind("  # ");
    if (comment == std::string::npos || line[0] != ' ' || givesNoRules(line, comment)) continue;
    std::istringstream words(line.substr(comment + 4));
    std::size_t passing = 0;
    std::size_t total = 0;
    std::string of;
    words >> passing >> of >> total;
    EXPECT_EQ("of", of) << line;
    counted.judged += total;
    counted.failing += total - passing;
  }
  return counted;
}

std::size_t reportedBy(MemoryEnv& env, const std::string& text) {
  std::string normalized = text;
  normalizeConfig(normalized.data(), normalized.size(), kUnixSeparator, kSeparator);
  Config config;
  if (Status s = decodeConfig(normalized, config); !s.ok()) {
    ADD_FAILURE() << s.message() << "\n" << text;
    return 0;
  }
  Linter linter(&env);
  if (Status s = linter.Run(config); !s.ok()) {
    ADD_FAILURE() << s.message();
    return 0;
  }
  return linter.getErrors().size();
}

void expectCountsAddUp(MemoryEnv& env, const std::string& config) {
  const Counted counted = countedIn(config);
  EXPECT_EQ(counted.failing, reportedBy(env, config)) << escapeControls(config);
  EXPECT_EQ(counted.judged, reportedBy(env, failingEverything(config))) << escapeControls(config);
}

}  // namespace quorvel
