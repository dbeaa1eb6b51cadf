// The YAML 1.1 scalar rules of the YAML reader: how a plain or tagged
// scalar resolves to a kind and a value, and when two scalar keys are the
// same key. Internal to the reader (yaml_tree.cc, yaml_scalar.cc) and to the
// writer, which writes plain only what resolves to text (yaml_write.cc).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "status.h"
#include "yaml_tree.h"

namespace quorvel {

// "yaml: line `line`: `problem`", control characters escaped.
Status failAt(int line, const std::string& problem);

// "tag:yaml.org,2002:str" as "!!str"; other tags as written.
std::string shortTag(std::string_view tag);
// Whether `tag` (short form) is one of the scalar tags that the reader knows.
bool isScalarTag(std::string_view tag);
// "yaml: line N: cannot decode <node> as a <as>".
Status cannotDecode(const Node& node, const std::string& as);

// Resolves the scalar `node` (text and line set) that carries the tag `tag`
// (empty when untagged); `plain` tells its style. Fails when the tag does
// not fit the text.
Status resolveScalar(std::string_view tag, bool plain, Node& node);

// Scalar keys are equal when they have the same kind and value: texts by
// their text, numbers by their value (all NaNs alike, 0 and -0 alike).
// Lists and mappings are never equal to any key.
bool sameKey(const Node& a, const Node& b);
// Equal keys hash alike; the bits are mixed so that their low bits spread.
std::size_t hashKey(const Node& key);

}  // namespace quorvel
