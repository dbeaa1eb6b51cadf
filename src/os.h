// The host's path separator and the few path helpers that everything else
// uses; no other file hard-codes a separator.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel {

#ifdef _WIN32
inline constexpr char kSeparator = '\\';
#else
inline constexpr char kSeparator = '/';
#endif

// The separator in which the configuration file is written on every host.
inline constexpr char kUnixSeparator = '/';

// The walk root and the name by which the walk reports it.
inline constexpr std::string_view kRootPath = ".";

// Rewrites, in place, every `unixSep` byte that stands before the first ':'
// of its line into `sep`. Lines end at a line feed only. Returns `bytes`.
char* normalizeConfig(char* bytes, std::size_t size, char unixSep, char sep);

// The full path of a walked path: ".", the separator, then `path`.
std::string getFullPath(std::string_view path);

// `dir` and `name` joined with the separator.
std::string joinPath(std::string_view dir, std::string_view name);

// The last component of `path`; trailing separators are not a component.
// The empty path gives ".", a path of separators only gives one separator.
std::string_view baseName(std::string_view path);

// The parts of `text` between its `separator`s: one more than there are
// separators, empty parts included.
std::vector<std::string_view> splitAt(std::string_view text, char separator);

}  // namespace quorvel
