// The glob expander for directory keys: matches a relative pattern with
// "**", "*", "?", classes "[...]" and alternatives "{a,b}" against the file
// system, one path component at a time. All file-system access goes through
// walk.h.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "os.h"
#include "status.h"

namespace quorvel {

// Whether a backslash in a pattern escapes the character after it. Where the
// separator is the backslash, every backslash separates components instead.
inline constexpr bool kGlobEscapes = kSeparator != '\\';

// Whether the whole of `name` matches `pattern`, the pattern of one path
// component: "?" is one code point, "*" any run (also "**" here), "[...]" a
// class ("^" negates; members are code points or ranges "a-z"), "{a,b}"
// alternatives (nested, possibly empty), and with `escapes` a backslash makes
// the next character literal. "/" is an ordinary character here. Names are
// compared as UTF-8 code points without case folding; bytes that are not
// valid UTF-8 are single units that match "?", "*" and themselves.
// Fails with "syntax error in pattern" when `pattern` is malformed, whatever
// `name` is. Allocates nothing once the calling thread has seen a pattern
// of that size; time is linear in the pattern's length times the name's.
Result<bool> matchComponent(std::string_view pattern, std::string_view name,
                            bool escapes = kGlobEscapes);

// The paths that `pattern` matches, relative to the working directory,
// joined with the separator, without a leading "." component. The literal
// base (up to the last "/" before the first "*", "?", "[", "{" or escaping
// backslash) is cleaned lexically and carried as spelled; the rest is
// matched against sorted directory listings, depth first. A "**" component
// descends through links to directories but never into a directory that is
// already on the path from the base to where it stands (same device and
// inode), so link cycles end. Alternatives that contain "/" are expanded
// textually first and their matches concatenated. Fails with "syntax error
// in pattern" as soon as an entry is compared with a malformed component
// (never for parts that no comparison reaches), or with "too many
// alternatives in pattern" when the alternatives spanning components expand
// to more than 10000 patterns.
Result<std::vector<std::string>> expandGlob(std::string_view pattern);

}  // namespace quorvel
