// The least work that one thread can do to list a tree in walk order, as a
// yardstick for the walk: each directory is read with getdents64 relative
// to its parent's descriptor, its names are sorted by bytes, kinds come from
// the listing (a status read only where it gives none), and directories
// that are not links are entered depth first. Nothing is judged or
// printed but the number of entries.
//
//   quorvel_list_floor [ROOT]
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

struct Name {
  std::uint32_t offset;
  std::uint32_t length;
  bool isDir;
};

std::size_t listTree(int dirFd) {
  std::vector<char> arena;
  std::vector<Name> names;
  alignas(8) static char buffer[32 * 1024];
  for (;;) {
    const long n = ::getdents64(dirFd, buffer, sizeof buffer);
    if (n <= 0) break;
    for (long at = 0; at < n;) {
      const auto* entry = reinterpret_cast<const dirent64*>(buffer + at);
      at += entry->d_reclen;
      const std::string_view name(entry->d_name);
      if (name == "." || name == "..") continue;
      bool isDir = entry->d_type == DT_DIR;
      if (entry->d_type == DT_UNKNOWN) {
        struct stat st;
        isDir = ::fstatat(dirFd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
      }
      names.push_back({static_cast<std::uint32_t>(arena.size()),
                       static_cast<std::uint32_t>(name.size()), isDir});
      arena.insert(arena.end(), name.begin(), name.end());
      arena.push_back('\0');
    }
  }
  const char* base = arena.data();
  std::sort(names.begin(), names.end(), [base](const Name& a, const Name& b) {
    const int order = std::memcmp(base + a.offset, base + b.offset, std::min(a.length, b.length));
    return order != 0 ? order < 0 : a.length < b.length;
  });
  std::size_t count = names.size();
  for (const Name& name : names) {
    if (!name.isDir) continue;
    const int child = ::openat(dirFd, base + name.offset, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (child < 0) continue;
    count += listTree(child);
    ::close(child);
  }
  return count;
}

}  // namespace

int main(int argc, char** argv) {
  const char* root = argc > 1 ? argv[1] : ".";
  const int fd = ::open(root, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    std::perror(root);
    return 1;
  }
  std::printf("%zu\n", listTree(fd) + 1);
  ::close(fd);
  return 0;
}
