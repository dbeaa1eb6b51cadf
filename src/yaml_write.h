// Texts written as YAML, for the configuration that `quorvel --init`
// writes: a scalar that the YAML reader gives back as the text it was made
// from, on every host, and the key of a block mapping entry.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quorvel {

// `text` as a YAML flow scalar that readYaml gives back as the text (!!str)
// `text`, once normalizeConfig has made every "/" before the line's first
// ":" the host's separator: written where no ":" stands before it on its
// line (a key, an item of a list), each "/" of `text` reads back as that
// separator. Plain where that is safe, in single quotes where every
// character may stand as it is, else in double quotes with escapes: line
// breaks, what YAML can't carry (control characters, U+FFFE, U+FFFF), the
// byte-order mark and what a log line shows escaped (appendEscaped) never
// stand as they are, so the text can also be printed; a tab stands in
// single quotes.
// Empty for a text that no scalar gives back: invalid UTF-8; a "/" in a
// text that needs escapes (where the separator is "\", normalizeConfig
// would make it the start of an escape); a "/" after a ":" (normalizeConfig
// leaves it as it is).
std::optional<std::string> yamlScalar(std::string_view text);

// Whether yamlScalar(text) is not empty, without making the scalar.
bool yamlWritable(std::string_view text);

// `text` as a comment may show it: as it is where each character may stand
// in quotes, else double-quoted with escapes, a byte that is not UTF-8 as
// "\xNN". Never a line break, nor a character that YAML refuses.
std::string yamlComment(std::string_view text);

// The start of the block mapping entry whose key is the text `key`, at the
// indentation `indent`: "key:", or, for a key longer than YAML lets a key
// stand before its ':' on one line, the explicit form "? key\n" + indent +
// ":". Its value follows (after a space, or on the following lines). Empty
// when yamlScalar(key) is.
std::optional<std::string> yamlKey(std::string_view key, std::string_view indent);

}  // namespace quorvel
