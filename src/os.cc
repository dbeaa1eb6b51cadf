#include "os.h"

namespace quorvel {

char* normalizeConfig(char* bytes, std::size_t size, char unixSep, char sep) {
  bool forbidden = false;
  for (std::size_t i = 0; i < size; ++i) {
    const char c = bytes[i];
    if (c == unixSep) {
      // With '/' to '\', the line "a/b: c/d" becomes "a\b: c/d"; equal separators leave the bytes
      // untouched.
      if (!forbidden && unixSep != sep) bytes[i] = sep;
    } else if (c == '\n') {
      forbidden = false;
    } else if (c == ':') {
      forbidden = true;
    }
  }
  return bytes;
}

std::string getFullPath(std::string_view path) {
  std::string full;
  full.reserve(2 + path.size());
  full.push_back('.');
  full.push_back(kSeparator);
  full.append(path);
  return full;
}

std::string joinPath(std::string_view dir, std::string_view name) {
  std::string joined;
  joined.reserve(dir.size() + 1 + name.size());
  joined.append(dir);
  joined.push_back(kSeparator);
  joined.append(name);
  return joined;
}

std::string_view baseName(std::string_view path) {
  if (path.empty()) return ".";
  while (path.size() > 1 && path.back() == kSeparator) path.remove_suffix(1);
  // The loop above stops at one character, so "//" arrives here as "/", which the split below
  // would turn into an empty name.
  if (path.size() == 1 && path[0] == kSeparator) return path;
  const std::size_t slash = path.rfind(kSeparator);
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::vector<std::string_view> splitAt(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  for (std::size_t start = 0;;) {
    const std::size_t end = text.find(separator, start);
    parts.push_back(text.substr(start, end == std::string_view::npos ? end : end - start));
    if (end == std::string_view::npos) return parts;
    start = end + 1;
  }
}

}  // namespace quorvel
