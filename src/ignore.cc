// The ignore set: shouldIgnore, and the walk's form of the set.
#include "ignore.h"

#include "os.h"

namespace quorvel {

bool ignoresEverything(const IgnoreIndex& ignoreIndex) {
  return ignoreIndex.count(std::string_view()) != 0 ||
         ignoreIndex.count(std::string_view(getFullPath(""))) != 0;
}

bool shouldIgnore(const IgnoreIndex& ignoreIndex, std::string_view path) {
  if (ignoreIndex.empty()) return false;
  // One buffer holds "./" + path; every key to look up is a view of it:
  // the path, its full path, then each leading run of whole components
  // (the empty run first), bare and with "./" in front.
  thread_local std::string full;
  full.assign(1, '.');
  full.push_back(kSeparator);
  full.append(path);
  const std::string_view withDot = full;
  const std::string_view bare = withDot.substr(2);
  if (ignoreIndex.count(bare) || ignoreIndex.count(withDot)) return true;
  std::size_t end = 0;
  std::size_t from = 0;
  for (;;) {
    if (ignoreIndex.count(bare.substr(0, end)) || ignoreIndex.count(withDot.substr(0, 2 + end))) {
      return true;
    }
    const std::size_t sep = bare.find(kSeparator, from);
    if (sep == std::string_view::npos) return false;
    end = sep;
    from = sep + 1;
  }
}

WalkIgnore::WalkIgnore(const IgnoreIndex& ignoreIndex, std::string_view root)
    : ignoreIndex_(ignoreIndex), root_(root) {
  const std::string dotPrefix = getFullPath("");
  for (const std::string& key : ignoreIndex) {
    exactIgnored_.insert(key);
    if (key.compare(0, dotPrefix.size(), dotPrefix) == 0) {
      exactIgnored_.insert(key.substr(dotPrefix.size()));
    }
  }
  for (const std::string& path : exactIgnored_) {
    const std::size_t sep = path.rfind(kSeparator);
    ignoreParents_.insert(sep == std::string::npos ? std::string(kRootPath) : path.substr(0, sep));
  }
  ignoresAll_ = ignoresEverything(ignoreIndex);
}

}  // namespace quorvel
