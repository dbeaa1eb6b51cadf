// The walk and the status queries on POSIX: openat/fstatat on directory
// descriptors, so that paths of any length and trees of any depth work.
#include "walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "os.h"

namespace quorvel {
namespace {

// At most this many directories of the current descent stay open; deeper
// ancestors are closed and reopened through ".." on the way back up.
constexpr std::size_t kMaxOpenDirs = 128;

constexpr int kDirFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

std::string hostError(std::string_view operation, std::string_view path, int err) {
  std::string text(operation);
  text.push_back(' ');
  text.append(path);
  text.append(": ");
  text.append(std::strerror(err));
  return text;
}

// The sorted names of one directory, stored back to back in one buffer.
class Listing {
 public:
  // Reads every name of the open directory `fd` (which stays open).
  // Returns false when the directory could not be read.
  bool read(int fd) {
    arena_.clear();
    offsets_.clear();
    const int readFd = ::dup(fd);
    if (readFd < 0) return false;
    DIR* dir = ::fdopendir(readFd);
    if (dir == nullptr) {
      ::close(readFd);
      return false;
    }
    bool ok = true;
    for (;;) {
      errno = 0;
      const dirent* entry = ::readdir(dir);
      if (entry == nullptr) {
        ok = errno == 0;
        break;
      }
      const char* name = entry->d_name;
      if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
      offsets_.push_back(static_cast<std::uint32_t>(arena_.size()));
      arena_.append(name, std::strlen(name) + 1);
    }
    ::closedir(dir);
    const char* base = arena_.data();
    std::sort(offsets_.begin(), offsets_.end(), [base](std::uint32_t a, std::uint32_t b) {
      return std::strcmp(base + a, base + b) < 0;
    });
    return ok;
  }

  std::size_t size() const { return offsets_.size(); }
  const char* name(std::size_t i) const { return arena_.data() + offsets_[i]; }

 private:
  std::string arena_;
  std::vector<std::uint32_t> offsets_;
};

struct Frame {
  int fd = -1;  // -1 while closed to save descriptors.
  dev_t device = 0;
  ino_t inode = 0;
  bool broken = false;  // Reopening failed: no entry's status can be read.
  std::size_t pathLength = 0;
  std::size_t next = 0;
  Listing listing;
};

class PosixWalk {
 public:
  PosixWalk(std::string_view root, WalkVisitor& visitor) : visitor_(visitor), path_(root) {
    // The root "." contributes nothing to the paths of its entries.
    prefixLength_ = root == kRootPath ? 0 : root.size();
  }

  ~PosixWalk() {
    for (Frame& frame : stack_) closeFrame(frame);
  }

  Status run() {
    struct stat st;
    bool skip = false;
    if (::fstatat(AT_FDCWD, path_.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      return visitor_.visit(path_, nullptr, &skip);
    }
    EntryInfo info{S_ISDIR(st.st_mode)};
    if (Status s = visitor_.visit(path_, &info, &skip); !s.ok()) return s;
    if (!info.isDir || skip) return Status();
    enter(AT_FDCWD, path_.c_str(), prefixLength_);

    while (!stack_.empty()) {
      Frame& top = stack_.back();
      if (top.next == top.listing.size()) {
        leave();
        continue;
      }
      const char* name = top.listing.name(top.next++);
      path_.resize(top.pathLength);
      if (!path_.empty()) path_.push_back(kSeparator);
      path_.append(name);
      skip = false;
      if (top.broken || ::fstatat(top.fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (Status s = visitor_.visit(path_, nullptr, &skip); !s.ok()) return s;
        continue;
      }
      info.isDir = S_ISDIR(st.st_mode);
      if (Status s = visitor_.visit(path_, &info, &skip); !s.ok()) return s;
      if (info.isDir && !skip) enter(top.fd, name, path_.size());
    }
    return Status();
  }

 private:
  // Opens and lists the directory `name` (relative to `parentFd`) and makes
  // it the current one. A directory that can't be read is passed over.
  void enter(int parentFd, const char* name, std::size_t pathLength) {
    const int fd = ::openat(parentFd, name, kDirFlags | O_NOFOLLOW);
    if (fd < 0) return;
    struct stat st;
    if (::fstat(fd, &st) != 0) {
      ::close(fd);
      return;
    }
    stack_.emplace_back();
    ++openCount_;
    Frame& frame = stack_.back();
    frame.fd = fd;
    frame.device = st.st_dev;
    frame.inode = st.st_ino;
    frame.pathLength = pathLength;
    if (!frame.listing.read(fd)) {
      closeFrame(frame);
      stack_.pop_back();
      return;
    }
    if (openCount_ > kMaxOpenDirs) {
      for (Frame& older : stack_) {
        if (older.fd >= 0) {
          closeFrame(older);
          break;
        }
      }
    }
  }

  // Finishes the current directory and returns to its parent, reopening
  // the parent through ".." if its descriptor was closed.
  void leave() {
    Frame& done = stack_.back();
    if (stack_.size() >= 2) {
      Frame& parent = stack_[stack_.size() - 2];
      if (parent.fd < 0 && !parent.broken) reopen(parent, done.fd);
    }
    closeFrame(done);
    stack_.pop_back();
  }

  void reopen(Frame& frame, int childFd) {
    struct stat st;
    const int fd = childFd >= 0 ? ::openat(childFd, "..", kDirFlags) : -1;
    if (fd < 0 || ::fstat(fd, &st) != 0 || st.st_dev != frame.device ||
        st.st_ino != frame.inode) {
      if (fd >= 0) ::close(fd);
      frame.broken = true;
      return;
    }
    frame.fd = fd;
    ++openCount_;
  }

  void closeFrame(Frame& frame) {
    if (frame.fd >= 0) {
      ::close(frame.fd);
      frame.fd = -1;
      --openCount_;
    }
  }

  WalkVisitor& visitor_;
  std::string path_;
  std::size_t prefixLength_ = 0;
  std::vector<Frame> stack_;
  std::size_t openCount_ = 0;
};

}  // namespace

Status walkTree(std::string_view root, WalkVisitor& visitor) {
  PosixWalk walk(root, visitor);
  return walk.run();
}

Result<FileStatus> statPath(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return Status::failure(hostError("stat", path, errno));
  FileStatus status;
  status.isDir = S_ISDIR(st.st_mode);
  status.device = static_cast<std::uint64_t>(st.st_dev);
  status.inode = static_cast<std::uint64_t>(st.st_ino);
  return status;
}

Status listDir(const std::string& path, std::vector<std::string>* names) {
  names->clear();
  const int fd = ::open(path.c_str(), kDirFlags);
  if (fd < 0) return Status::failure(hostError("open", path, errno));
  Listing listing;
  const bool ok = listing.read(fd);
  ::close(fd);
  if (!ok) return Status::failure(hostError("readdir", path, errno));
  names->reserve(listing.size());
  for (std::size_t i = 0; i < listing.size(); ++i) names->emplace_back(listing.name(i));
  return Status();
}

}  // namespace quorvel
