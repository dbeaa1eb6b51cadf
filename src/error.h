// Error: one file or directory whose name failed every rule that applied to
// it. (A failed operation is a Status; an Error is a failed name.)
#pragma once

#include <shared_mutex>
#include <string>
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
  mutable std::shared_mutex mutex_;
};

// The report line of `error`: "PATH failed for rules: M1 | M2 | ...", with
// the message of each rule in the order of its list. Control characters in
// the path and the messages are escaped as the log shows them.
std::string reportLine(const Error& error);

}  // namespace quorvel
