// The glob expander for directory keys: matches a relative pattern with
// "**", "*", "?", classes and alternatives against the file system.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "status.h"

namespace quorvel {

// The paths that `pattern` matches, relative to the working directory,
// joined with the separator, cleaned, without a leading "." component; in
// depth-first order with each directory's entries in byte order. The only
// failure is "syntax error in pattern", when a comparison reaches a
// malformed part of the pattern.
Result<std::vector<std::string>> expandGlob(std::string_view pattern);

}  // namespace quorvel
