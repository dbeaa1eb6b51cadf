// The names the configuration is written in: its file, its two top-level
// keys, the ending key of folder names, and what makes a directory key a
// glob pattern or a folder's key an ending.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <string_view>

#include "os.h"

namespace quorvel {

// The configuration file, read from the working directory.
inline constexpr char kConfigFileName[] = ".quorvel.yml";

// The top-level keys; any other is passed over.
inline constexpr char kLsKey[] = "ls";
inline constexpr char kIgnoreKey[] = "ignore";

// The ending key whose rules judge a folder's own name.
inline constexpr std::string_view kDirKey = ".dir";

// What an ending key starts with.
inline constexpr char kEndingMark = '.';

// Whether `c` makes a directory key a glob pattern.
inline constexpr bool isPatternChar(char c) { return c == '*' || c == '{' || c == '}'; }

// Whether the directory key `key` is a glob pattern: it holds '*', '{' or
// '}'.
inline constexpr bool isPatternKey(std::string_view key) {
  return std::any_of(key.begin(), key.end(), isPatternChar);
}

// Whether the key `key` of a folder's mapping names an ending (".js",
// ".test.js", ".dir"): it starts with a dot and holds none of '/', '*',
// '{' and '}' (nor the host's separator).
inline constexpr bool isEndingKey(std::string_view key) {
  return !key.empty() && key[0] == kEndingMark && std::none_of(key.begin(), key.end(), [](char c) {
    return c == kUnixSeparator || c == kSeparator || isPatternChar(c);
  });
}

// The texts `parts` joined into one, NUL-terminated, at compile time: for
// the fixed texts that name the file or a key above.
template <std::size_t... N>
constexpr std::array<char, (N + ...) - sizeof...(N) + 1> joinTexts(const char (&... parts)[N]) {
  std::array<char, (N + ...) - sizeof...(N) + 1> joined{};
  std::size_t at = 0;
  ((std::copy_n(parts, N - 1, joined.begin() + at), at += N - 1), ...);
  return joined;
}

}  // namespace quorvel
