// What the tests of --init share: the configuration without its opening
// comment, the counts that its comments give, and the runs that they must
// agree with.
#pragma once

#include <cstddef>
#include <string>

#include "memory_env.h"

namespace quorvel {

// The configuration without its opening comment.
std::string body(const std::string& config);

// The names that the comments of `config` count: those that its keys
// judge, and those that fail.
struct Counted {
  std::size_t judged = 0;
  std::size_t failing = 0;
};
Counted countedIn(const std::string& config);

// The names that a run with the configuration text `text` reports in `env`.
std::size_t reportedBy(MemoryEnv& env, const std::string& text);

// What --init writes reads back, and its comments count what a run with
// it judges and reports: the failing names, and, with lists that pass
// nothing, all of them.
void expectCountsAddUp(MemoryEnv& env, const std::string& config);

}  // namespace quorvel
