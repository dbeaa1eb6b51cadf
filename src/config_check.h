// The mistakes of a configuration that its text alone shows: values that
// quorvel reads without a word but that check nothing, or less or more
// than meant (a misspelt top-level key, an ending without its dot, a key
// with nothing after its colon, an ignore entry that leaves out the whole
// tree or nothing), and those that stop a run (an unknown rule, an empty
// rule, "regex" without a pattern). Each is located at the key or list
// item it concerns, and says what to write instead; the editor schema
// (schema/quorvel.schema.json) flags the same mistakes with the same words.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "config_names.h"
#include "yaml_tree.h"

namespace quorvel {

// One mistake: where it is in the configuration file (line and column,
// from 1) and what it is.
struct ConfigMistake {
  int line = 0;
  int column = 0;
  std::string message;
  // Not a mistake but what the file does that may surprise (a second
  // `ls`, which adds to the first; an ignore entry for a path that does not
  // exist yet).
  bool note = false;
};

// The messages, one per kind of mistake.
namespace mistake {
extern const char* const kTopKey;
extern const char kLsNoMapping[];
extern const char kIgnoreNoList[];
extern const char kRuleListNoText[];
extern const char kEmptyRule[];
extern const char kRegexWithoutPattern[];
extern const char kUnknownRule[];
extern const char kNoEnding[];
extern const char kNothingAfterColon[];
extern const char kNeverMatches[];
extern const char kIgnoreNoPath[];
extern const char kIgnoreEverythingOrNothing[];
extern const char kIgnoreSlash[];
extern const char kIgnoreWildcard[];
}  // namespace mistake

// The mistakes of the document `document` (the configuration file's text
// as written), in the order of the file. Each mapping is checked once,
// however many aliases name it. With the text `bytes` that the document
// was read from, an unknown rule is located where its name is written;
// without, at its ending key.
std::vector<ConfigMistake> checkConfig(YamlDocument& document, std::string_view bytes = {});

}  // namespace quorvel
