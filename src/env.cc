// The parts of the host interface that are the same on every host.
#include "env.h"

#include <algorithm>
#include <cstring>

namespace quorvel {

void NameList::sort() {
  const char* base = arena_.data();
  std::sort(entries.begin(), entries.end(), [base](const Entry& a, const Entry& b) {
    const int order = std::memcmp(base + a.offset, base + b.offset, std::min(a.length, b.length));
    return order != 0 ? order < 0 : a.length < b.length;
  });
}

bool listDir(Env& env, const std::string& path, NameList* names, FileId* id,
             const std::function<bool(const FileId&)>& wanted) {
  names->clear();
  const Dir dir = env.openDir(kWorkingDir, path.c_str(), true);
  if (!dir.valid()) return false;
  const bool ok = env.identify(dir, id) && (wanted == nullptr || wanted(*id)) &&
                  env.readNames(dir, names);
  env.closeDir(dir);
  if (!ok) return false;
  names->sort();
  return true;
}

}  // namespace quorvel
