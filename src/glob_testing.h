// The glob engine's calls for tests, fuzzers and benchmarks only: one
// component matched on its own, with the escaping of either host, and the
// work that matching has done.
#pragma once

#include <cstdint>
#include <string_view>

#include "glob.h"
#include "status.h"

namespace quorvel {

// Whether the whole of `name` matches `pattern`, the pattern of one path
// component: "?" is one code point, "*" any run (also "**" here), "[...]" a
// class ("^" negates; members are code points or ranges "a-z"), "{a,b}"
// alternatives (nested, possibly empty; delimited before classes are read,
// so that a class holding a group is a class for each alternative), and
// with `escapes` a backslash makes the next character literal. "/" is an
// ordinary character here. Names are compared as UTF-8 code points without
// case folding; bytes that are not valid UTF-8 are single units that match
// "?", "*" and themselves.
// Fails with "syntax error in pattern" when `pattern` is malformed, whatever
// `name` is. Allocates nothing once the calling thread has seen a pattern
// of that size; time is linear in the pattern's length times the name's
// (but for the groups that a class depends on, which are spelled out).
Result<bool> matchComponent(std::string_view pattern, std::string_view name,
                            bool escapes = kGlobEscapes);

// The work that matching has done on the calling thread so far, in steps of
// the pattern machine (a state reached, or one held over a character): a
// measure of its cost that does not depend on the machine's speed.
std::uint64_t globSteps();

}  // namespace quorvel
