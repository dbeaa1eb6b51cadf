// A directory key's rules: each extension key with its rule list.
#pragma once

#include "rule.h"
#include "string_set.h"

namespace quorvel {

// Extension key (".dir" for directory names) to its rules.
using RuleMap = StringMap<RuleList>;

}  // namespace quorvel
