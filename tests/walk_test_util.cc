#include "walk_test_util.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <thread>

#include "os.h"
#include "test_util.h"

namespace quorvel {
namespace {

// The depth of a path below the root ".".
std::size_t depthOf(std::string_view path) {
  // "a/b" gives 2. "." also gives 1, hence the exception for the root in visit().
  std::size_t depth = 1;
  for (char c : path) depth += c == kSeparator;
  return depth;
}

}  // namespace

Status Recorder::visit(std::string_view path, std::size_t depth, EntryKind kind) {
  std::string line(path);
  if (kind == EntryKind::kUnknown) {
    line += "!";
  } else if (kind == EntryKind::kDirectory) {
    line += "/";
  } else if (kind == EntryKind::kLink) {
    line += "@";
  }
  // The root comes first, whatever its path.
  EXPECT_EQ(visits.empty() ? 0 : depthOf(path), depth) << path;
  visits.push_back(line);
  if (visitCost.count() > 0) std::this_thread::sleep_for(visitCost);
  // Compared without the suffix, and after the push, so the failing visit is still recorded.
  if (path == stopAt) return Status::failure("stopped at " + line);
  return Status();
}

Status walkIn(const std::string& dir, WalkVisitor& visitor, const WalkOptions& options) {
  InDir in(dir);
  return walkTree(".", visitor, options);
}

std::vector<WalkOptions> allModes() {
  std::vector<WalkOptions> modes;
  for (int thread : {-1, 0, 5}) {
    for (bool useListedTypes : {true, false}) {
      WalkOptions options;
      options.readAhead = thread >= 0;
      options.startThreadAfter = thread < 0 ? 0 : thread;
      options.listingThreads = 1;
      options.useListedTypes = useListedTypes;
      modes.push_back(options);
    }
  }
  for (std::size_t threads : {2, 3, 4, 8}) {
    WalkOptions many;
    many.startThreadAfter = 0;
    many.listingThreads = threads;
    modes.push_back(many);
  }
  return modes;
}

std::chrono::microseconds slowVisits(const WalkOptions& options) {
  return std::chrono::microseconds(options.readAhead && options.startThreadAfter > 0 ? 200 : 0);
}

std::string modeName(const WalkOptions& options) {
  std::string name = options.readAhead
                         ? std::to_string(options.listingThreads) + " threads after " +
                               std::to_string(options.startThreadAfter) + " dirs"
                         : "in step";
  return name + (options.useListedTypes ? ", listed types" : ", status reads");
}

void binaryTree(std::size_t levels, std::vector<std::string>* entries,
                std::vector<std::string>* visits) {
  std::vector<std::string> dirs = {""};
  // The list serves as its own queue. Each level adds two bytes, so the loop ends at the first
  // bottom directory: for 2 levels at "a/a/", with 7 directories listed, root included.
  for (std::size_t i = 0; dirs[i].size() < 2 * levels; ++i) {
    dirs.push_back(dirs[i] + "a/");
    dirs.push_back(dirs[i] + "b/");
  }
  visits->assign(1, "./");
  entries->clear();
  for (std::size_t i = 1; i < dirs.size(); ++i) {
    entries->push_back(dirs[i]);
    visits->push_back(p(dirs[i]));
    if (dirs[i].size() == 2 * levels) {
      entries->push_back(dirs[i] + "f.js");
      visits->push_back(p(dirs[i] + "f.js"));
    }
  }
  // Byte order is walk order here, because a directory's "a/" is a prefix of all below it. The
  // root stays out of the sort to remain first.
  std::sort(visits->begin() + 1, visits->end());
}

void deepTree(int depth, std::vector<std::string>* entries, std::vector<std::string>* visits) {
  std::string prefix;
  visits->assign(1, "./");
  for (int i = 0; i < depth; ++i) {
    entries->push_back(prefix + "d/");
    entries->push_back(prefix + "e/g");
    prefix += "d/";
    visits->push_back(p(prefix));
  }
  // "d" sorts before "e", so each "e" comes on the way back up. Depth 2 gives d/, d/d/, d/e/,
  // d/e/g, e/, e/g after the root.
  for (int i = depth; i-- > 0;) {
    prefix.resize(2 * i);
    visits->push_back(p(prefix + "e/"));
    visits->push_back(p(prefix + "e/g"));
  }
}

std::vector<std::string> walkInChild(const std::string& dir, const WalkOptions& options,
                                     bool asNobody, rlim_t openFiles,
                                     const std::function<bool()>& setUp) {
  int fds[2];
  EXPECT_EQ(0, ::pipe(fds));
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    const rlimit limit{openFiles, openFiles};
    if (openFiles != 0 && ::setrlimit(RLIMIT_NOFILE, &limit) != 0) ::_exit(124);
    if (setUp && !setUp()) ::_exit(123);
    if (asNobody && ::getuid() == 0) {
      const passwd* nobody = ::getpwnam("nobody");
      if (nobody == nullptr || ::setgroups(0, nullptr) != 0 || ::setgid(nobody->pw_gid) != 0 ||
          ::setuid(nobody->pw_uid) != 0) {
        ::_exit(126);
      }
    }
    if (::chdir(dir.c_str()) != 0) ::_exit(127);
    Recorder recorder;
    Status status = walkTree(".", recorder, options);
    std::string out;
    for (const std::string& visit : recorder.visits) out += visit + "\n";
    out += status.message() + "\n";
    std::size_t done = 0;
    while (done < out.size()) {
      const ssize_t n = ::write(fds[1], out.data() + done, out.size() - done);
      if (n <= 0) ::_exit(125);
      done += static_cast<std::size_t>(n);
    }
    ::_exit(0);
  }
  ::close(fds[1]);
  std::string text;
  char buffer[4096];
  ssize_t n;
  while ((n = ::read(fds[0], buffer, sizeof buffer)) > 0) text.append(buffer, n);
  ::close(fds[0]);
  int wstatus = 0;
  ::waitpid(pid, &wstatus, 0);
  EXPECT_TRUE(WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 0) << wstatus;
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = text.find('\n', at);
    lines.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return lines;
}

}  // namespace quorvel
