// Error: one file or directory whose name failed every rule that applied to
// it. (A failed operation is a Status; an Error is a failed name.)
#pragma once

#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "rule.h"

namespace quorvel {

class Error {
 public:
  Error(std::string path, const RuleList* rules) : Path(std::move(path)), Rules(rules) {}

  // The full path of the entry.
  std::string getPath() const;
  // The index's own list of the rules that applied, all of which failed.
  const RuleList* getRules() const;

  std::string Path;
  const RuleList* Rules;

 private:
  // Reads the path and the rules under one hold of the lock, without
  // copying the path.
  friend class ReportFormatter;

  mutable std::shared_mutex mutex_;
};

// The report line of `error`: "PATH failed for rules: M1 | M2 | ...", with
// the message of each rule in the order of its list. Control characters in
// the path and the messages are escaped as the log shows them.
std::string reportLine(const Error& error);

// Appends the message of each rule of `rules` to `out`, in the order of the
// list, joined by " | ", with control characters escaped as the log shows
// them.
void appendRuleMessages(std::string& out, const RuleList& rules);

// Makes report lines one after the other in one buffer. The part that
// comes from the rules is made once for each rule list, and found without a
// lookup for a run of errors that share one, as the errors of one directory
// mostly do.
class ReportFormatter {
 public:
  // The line of `error`, valid until the next call.
  std::string_view line(const Error& error);

 private:
  std::string line_;
  // " failed for rules: M1 | M2 | ..." of each rule list met so far.
  std::unordered_map<const RuleList*, std::string> rulesTexts_;
  const RuleList* rules_ = nullptr;         // The list of the last line,
  const std::string* rulesText_ = nullptr;  // and its text.
};

}  // namespace quorvel
