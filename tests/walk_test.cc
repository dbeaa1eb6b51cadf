#include "walk.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <new>
#include <cstdio>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "memory_env.h"
#include "os.h"
#include "test_util.h"

namespace quorvel {
namespace {

// Records every visit as "path" plus "/" for directories, "@" for links or
// "!" for an entry whose status could not be read, and checks the depth it
// is given.
class Recorder : public WalkVisitor {
 public:
  Status visit(std::string_view path, std::size_t depth, EntryKind kind,
               bool* skipEntries) override {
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
    if (path == skip) *skipEntries = true;
    if (path == stopAt) return Status::failure("stopped at " + line);
    return Status();
  }

  bool skipsEntries(std::string_view path) const override {
    return ignored.count(std::string(path)) != 0;
  }

  // The depth of a path below the root ".".
  static std::size_t depthOf(std::string_view path) {
    std::size_t depth = 1;
    for (char c : path) depth += c == kSeparator;
    return depth;
  }

  std::vector<std::string> visits;
  std::string skip;
  std::string stopAt;
  std::set<std::string> ignored;
  std::chrono::microseconds visitCost{0};
};

// Walks "." inside `dir`.
Status walkIn(const std::string& dir, WalkVisitor& visitor,
              const WalkOptions& options = WalkOptions()) {
  char cwd[4096];
  EXPECT_NE(nullptr, ::getcwd(cwd, sizeof cwd));
  EXPECT_EQ(0, ::chdir(dir.c_str()));
  Status status = walkTree(".", visitor, options);
  EXPECT_EQ(0, ::chdir(cwd));
  return status;
}

// The ways to read a tree: in step with the visits, or with listing
// threads (one, or three that take turns) from the start or from the fifth
// directory on; with listed types, or with a status read for every entry.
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
  WalkOptions many;
  many.startThreadAfter = 0;
  many.listingThreads = 3;
  modes.push_back(many);
  return modes;
}

// Visits slow enough for the listing threads to get ahead.
std::chrono::microseconds slowVisits(const WalkOptions& options) {
  return std::chrono::microseconds(options.readAhead && options.startThreadAfter > 0 ? 200 : 0);
}

std::string modeName(const WalkOptions& options) {
  std::string name = options.readAhead ? std::to_string(options.listingThreads) +
                                             " threads after " +
                                             std::to_string(options.startThreadAfter) + " dirs"
                                       : "in step";
  return name + (options.useListedTypes ? ", listed types" : ", status reads");
}

std::string p(std::string path) {
  for (char& c : path) {
    if (c == '/') c = kSeparator;
  }
  return path;
}

// A binary tree of directories "a" and "b", `levels` deep, with a file
// "f.js" in each directory at the bottom, and the visits of its walk.
void binaryTree(std::size_t levels, std::vector<std::string>* entries,
                std::vector<std::string>* visits) {
  std::vector<std::string> dirs = {""};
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
  std::sort(visits->begin() + 1, visits->end());
}

TEST(WalkTest, PreOrderInByteOrder) {
  ScopedTempDir dir;
  writeTree(dir.path(), {"b/", "B.js", "a/x.js", "a/Y/", "\xc3\xa9", "_", "a.js"});
  ASSERT_EQ(0, ::symlink("a", dir.join("link").c_str()));
  Recorder recorder;
  ASSERT_TRUE(walkIn(dir.path(), recorder).ok());
  const std::vector<std::string> want = {
      "./",   "B.js", "_",   "a/", p("a/Y/"), p("a/x.js"), "a.js",
      "b/",   "link@",  // A link is reported and not followed.
      "\xc3\xa9",
  };
  EXPECT_EQ(want, recorder.visits);
}

TEST(WalkTest, SkipEntriesAndStopOnFailure) {
  ScopedTempDir dir;
  writeTree(dir.path(), {"a/1", "a/2", "a/d/e/f", "b/1", "c"});
  for (const WalkOptions& options : allModes()) {
    Recorder recorder;
    recorder.skip = "a";
    recorder.stopAt = p("b/1");
    Status status = walkIn(dir.path(), recorder, options);
    EXPECT_EQ("stopped at " + p("b/1"), status.message()) << modeName(options);
    EXPECT_EQ((std::vector<std::string>{"./", "a/", "b/", p("b/1")}), recorder.visits)
        << modeName(options);
  }
}

TEST(WalkTest, MissingRootIsReportedWithoutInfo) {
  Recorder recorder;
  EXPECT_TRUE(walkTree("/nonexistent/quorvel/root", recorder).ok());
  EXPECT_EQ((std::vector<std::string>{"/nonexistent/quorvel/root!"}), recorder.visits);
}

// Deeper than the open-descriptor budget and longer than PATH_MAX: the walk
// must reopen ancestors on the way back and still visit every entry.
TEST(WalkTest, VeryDeepTree) {
  ScopedTempDir dir;
  constexpr int kDepth = 3000;
  int fd = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  for (int i = 0; i < kDepth; ++i) {
    ASSERT_EQ(0, ::mkdirat(fd, "dd", 0755));
    const int file = ::openat(fd, "f", O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(file, 0);
    ::close(file);
    const int next = ::openat(fd, "dd", O_RDONLY | O_DIRECTORY);
    ::close(fd);
    fd = next;
    ASSERT_GE(fd, 0);
  }
  ::close(fd);
  Recorder recorder;
  ASSERT_TRUE(walkIn(dir.path(), recorder).ok());
  ASSERT_EQ(1u + 2u * kDepth, recorder.visits.size());
  // Each level's "dd" comes before its "f", and every "f" is reached after
  // the whole subtree of its sibling.
  EXPECT_EQ("dd/", recorder.visits[1]);
  EXPECT_EQ("f", recorder.visits.back());
  std::string deepest;
  for (int i = 0; i < kDepth; ++i) deepest += i == 0 ? "dd" : p("/dd");
  EXPECT_EQ(deepest + "/", recorder.visits[kDepth]);
}

// Runs `change` (relative to the tree, in the tree's folder) once, when
// the walk visits `at`: a seam to change the tree under a walk at a chosen
// point.
class ChangeAt : public Recorder {
 public:
  ChangeAt(std::string at, std::function<void()> change)
      : at_(std::move(at)), change_(std::move(change)) {}

  Status visit(std::string_view path, std::size_t depth, EntryKind kind,
               bool* skipEntries) override {
    Status s = Recorder::visit(path, depth, kind, skipEntries);
    if (path == at_) change_();
    return s;
  }

 private:
  std::string at_;
  std::function<void()> change_;
};

// A chain deeper than the walk keeps directories open, below a/b/c/d/p/m:
// the walk closes the shallowest ones and, on its way back up, reopens
// each through ".." of the child it leaves.
std::string deepChain(std::vector<std::string>* entries) {
  std::string chain = "a/b/c/d/p/m";
  for (int i = 0; i < 140; ++i) chain += "/q";
  entries->insert(entries->end(), {chain + "/f.js", "a/b/c/d/p/z/Bad.js", "a/zz/Bad.js"});
  return chain;
}

// When a directory is moved away while the walk is deep below it, ".."
// leads to its new place: the walk finds each ancestor again by its path
// and goes on through everything that is still there.
TEST(WalkTest, AncestorsMovedAwayAreFoundAgainByPath) {
  ScopedTempDir dir;
  ScopedTempDir elsewhere;
  std::vector<std::string> entries;
  const std::string chain = deepChain(&entries);
  writeTree(dir.path(), entries);
  Recorder whole;
  ASSERT_TRUE(walkIn(dir.path(), whole).ok());
  for (WalkOptions options : allModes()) {
    writeTree(dir.path(), entries);
    ChangeAt moving(p(chain + "/f.js"), [&] {
      ASSERT_EQ(0, ::rename(dir.join("a/b/c/d/p/m").c_str(), elsewhere.join("m").c_str()));
    });
    Status status = walkIn(dir.path(), moving, options);
    EXPECT_TRUE(status.ok()) << modeName(options) << ": " << status.message();
    EXPECT_EQ(whole.visits, moving.visits) << modeName(options);
    std::filesystem::remove_all(elsewhere.join("m"));
  }
}

// A directory that is gone from its place when the walk comes back to it
// (its child was moved out, then it was removed): the subdirectories it
// still had to read are reported as entries whose status can't be read,
// and the rest of the tree is walked as usual.
TEST(WalkTest, VanishedAncestorsAreReportedNotSkipped) {
  ScopedTempDir dir;
  ScopedTempDir elsewhere;
  std::vector<std::string> entries;
  const std::string chain = deepChain(&entries);
  entries.push_back("a/b/c/d/p/m/r/");
  writeTree(dir.path(), entries);
  WalkOptions options;
  options.readAhead = false;
  ChangeAt removing(p(chain + "/f.js"), [&] {
    ASSERT_EQ(0, ::rename(dir.join("a/b/c/d/p/m/q").c_str(), elsewhere.join("q").c_str()));
    ASSERT_EQ(0, ::rmdir(dir.join("a/b/c/d/p/m/r").c_str()));
    ASSERT_EQ(0, ::rmdir(dir.join("a/b/c/d/p/m").c_str()));
  });
  ASSERT_TRUE(walkIn(dir.path(), removing, options).ok());
  const std::vector<std::string>& got = removing.visits;
  const auto at = std::find(got.begin(), got.end(), p("a/b/c/d/p/m/r/"));
  ASSERT_NE(got.end(), at);
  ASSERT_NE(got.end(), at + 1);
  EXPECT_EQ(p("a/b/c/d/p/m/r!"), *(at + 1));
  const std::vector<std::string> rest(at + 2, got.end());
  EXPECT_EQ((std::vector<std::string>{p("a/b/c/d/p/z/"), p("a/b/c/d/p/z/Bad.js"), "a/zz/",
                                      p("a/zz/Bad.js")}),
            rest);
}

TEST(WalkTest, ListDirAndStatPath) {
  ScopedTempDir dir;
  writeTree(dir.path(), {"b/", "a", "c/d"});
  ASSERT_EQ(0, ::symlink("c", dir.join("l").c_str()));
  ASSERT_EQ(0, ::symlink("missing", dir.join("dangling").c_str()));
  Env& env = *Env::Default();
  NameList names;
  FileId listed;
  ASSERT_TRUE(listDir(env, dir.path(), &names, &listed));
  std::string got;
  for (const NameList::Entry& entry : names.entries) {
    got += std::string(names.name(entry)) + "=" + "UDLO"[static_cast<int>(entry.kind)] + " ";
  }
  EXPECT_EQ("a=O b=D c=D dangling=L l=L ", got);
  ASSERT_TRUE(listDir(env, dir.join("l"), &names, &listed));  // Links are followed.
  ASSERT_EQ(1u, names.entries.size());
  EXPECT_EQ("d", names.name(names.entries[0]));
  EXPECT_FALSE(listDir(env, dir.join("a"), &names, &listed));

  Result<FileStatus> status = env.statPath(dir.join("l"), true);
  ASSERT_TRUE(status.ok());
  EXPECT_TRUE(status.value().isDir());
  // The listing's identity of a directory is its status's.
  Result<FileStatus> direct = env.statPath(dir.join("c"), true);
  EXPECT_EQ(direct.value().id, listed);
  status = env.statPath(dir.join("dangling"), true);
  ASSERT_FALSE(status.ok());
  EXPECT_EQ("stat " + dir.join("dangling") + ": No such file or directory",
            status.status().message());
  // Without following the link: a link, dangling or not, is a link.
  for (const char* link : {"l", "dangling"}) {
    status = env.statPath(dir.join(link), false);
    ASSERT_TRUE(status.ok()) << link;
    EXPECT_EQ(EntryKind::kLink, status.value().kind) << link;
  }
  EXPECT_TRUE(env.statPath(dir.join("c"), false).value().isDir());
}

// Every way of reading a tree reports the same entries with the same types:
// links, dangling ones included, are links and never directories, and a
// FIFO is a file. With listed types, one entry's status per non-empty
// directory is read, or only the root's where opening a directory proves
// that its entries can be looked up; without them, every entry's.
TEST(WalkTest, ListedTypesAgreeWithStatusReads) {
  ScopedTempDir dir;
  writeTree(dir.path(), {"a/b/c/d.js", "a/b/e/", "a/x", "empty/", ".hidden/y", "z.tar.gz"});
  ASSERT_EQ(0, ::symlink("a", dir.join("linkdir").c_str()));
  ASSERT_EQ(0, ::symlink("z.tar.gz", dir.join("linkfile").c_str()));
  ASSERT_EQ(0, ::symlink("missing", dir.join("dangling").c_str()));
  ASSERT_EQ(0, ::mkfifo(dir.join("fifo").c_str(), 0644));
  const std::vector<std::string> want = {
      "./",       p(".hidden/"), p(".hidden/y"), "a/",    p("a/b/"),  p("a/b/c/"),
      p("a/b/c/d.js"), p("a/b/e/"), p("a/x"), "dangling@", "empty/", "fifo",
      "linkdir@", "linkfile@",   "z.tar.gz",
  };
  Env& env = *Env::Default();
  const Dir root = env.openDir(kWorkingDir, dir.path().c_str(), false);
  bool searchable = false;
  const Dir a = env.openDirToList(root, "a", &searchable);
  ASSERT_TRUE(a.valid());
  env.closeDir(a);
  // A link to a directory is never opened for a listing.
  bool linkSearchable = false;
  EXPECT_FALSE(env.openDirToList(root, "linkdir", &linkSearchable).valid());
  EXPECT_FALSE(linkSearchable);
  env.closeDir(root);
  for (WalkOptions options : allModes()) {
    WalkStats stats;
    options.stats = &stats;
    Recorder recorder;
    ASSERT_TRUE(walkIn(dir.path(), recorder, options).ok());
    EXPECT_EQ(want, recorder.visits) << modeName(options);
    // Non-empty directories: ".", ".hidden", "a", "a/b", "a/b/c".
    EXPECT_EQ(!options.useListedTypes ? want.size() - 1 : searchable ? 1u : 5u,
              stats.statusReads.load())
        << modeName(options);
    EXPECT_EQ(7u, stats.dirsRead.load()) << modeName(options);
  }
}

// Runs the walk of `dir` in a child process: with `asNobody`, as the user
// nobody when the tests run as root, so that permissions apply; with
// `openFiles`, with at most that many descriptors. Returns the visits,
// then the walk's failure message (empty for success) as the last line.
std::vector<std::string> walkInChild(const std::string& dir, const WalkOptions& options,
                                     bool asNobody, rlim_t openFiles = 0) {
  int fds[2];
  EXPECT_EQ(0, ::pipe(fds));
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    const rlimit limit{openFiles, openFiles};
    if (openFiles != 0 && ::setrlimit(RLIMIT_NOFILE, &limit) != 0) ::_exit(124);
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

// A chain of 200 directories and a wide tree, walked with 16 to 128
// descriptors in every mode: every entry is visited, or the walk fails
// for want of descriptors, naming the directory that it could not open.
TEST(WalkTest, FewDescriptors) {
  ScopedTempDir dir;
  std::vector<std::string> entries;
  std::vector<std::string> unused;
  binaryTree(6, &entries, &unused);
  for (std::string& entry : entries) entry = "wide/" + entry;
  std::string chain = "deep/";
  for (int i = 0; i < 200; ++i) chain += "d/";
  entries.push_back(chain + "f.js");
  writeTree(dir.path(), entries);
  Recorder plenty;
  ASSERT_TRUE(walkIn(dir.path(), plenty).ok());
  std::vector<std::string> want = plenty.visits;
  ASSERT_EQ(2 + 200 + 1 + 1 + unused.size() - 1, want.size());
  want.push_back("");
  for (rlim_t openFiles : {16, 32, 64, 128}) {
    for (const WalkOptions& options : allModes()) {
      const std::vector<std::string> got = walkInChild(dir.path(), options, false, openFiles);
      const std::string mode = std::to_string(openFiles) + " descriptors, " + modeName(options);
      ASSERT_FALSE(got.empty()) << mode;
      if (got.back().empty()) {
        EXPECT_EQ(want, got) << mode;
      } else {
        EXPECT_EQ(0u, got.back().find("open ")) << mode << ": " << got.back();
        EXPECT_NE(std::string::npos, got.back().find(": Too many open files")) << mode;
      }
    }
  }
}

// With one descriptor left, a directory opens and lists with nothing more;
// with none, the open says that handles ran out, which the walk relieves,
// rather than failing like a directory that can't be read.
TEST(WalkTest, ListsWithTheLastDescriptor) {
  ScopedTempDir dir;
  writeTree(dir.path(), {"a", "b/c"});
  Env& env = *Env::Default();
  // Called once before: a sanitizer checks the first call through an Env
  // with descriptors of its own.
  env.closeDir(env.openDir(kWorkingDir, dir.path().c_str(), false));
  // Every descriptor is taken under a low soft limit, then one is freed.
  struct Held {
    struct rlimit saved {};
    std::vector<int> fds;
    ~Held() {
      for (int fd : fds) ::close(fd);
      ::setrlimit(RLIMIT_NOFILE, &saved);
    }
  } held;
  ASSERT_EQ(0, ::getrlimit(RLIMIT_NOFILE, &held.saved));
  struct rlimit low = held.saved;
  low.rlim_cur = std::min<rlim_t>(low.rlim_cur, 64);
  ASSERT_EQ(0, ::setrlimit(RLIMIT_NOFILE, &low));
  for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) held.fds.push_back(fd);
  ASSERT_EQ(EMFILE, errno);
  ASSERT_FALSE(held.fds.empty());
  ::close(held.fds.back());
  held.fds.pop_back();

  const Dir root = env.openDir(kWorkingDir, dir.path().c_str(), false);
  ASSERT_TRUE(root.valid());
  NameList names;
  EXPECT_TRUE(env.readNames(root, &names));
  EXPECT_EQ(2u, names.entries.size());
  bool searchable = false;
  for (const Dir none : {env.openDir(root, "b", false), env.openDirToList(root, "b", &searchable)}) {
    EXPECT_FALSE(none.valid());
    EXPECT_TRUE(none.exhausted);
  }
  // Once the root's descriptor is given back, "b" opens.
  env.closeDir(root);
  const Dir again = env.openDir(kWorkingDir, dir.join("b").c_str(), false);
  ASSERT_TRUE(again.valid());
  names.clear();
  EXPECT_TRUE(env.readNames(again, &names));
  EXPECT_EQ(1u, names.entries.size());
  env.closeDir(again);
}

// A directory that can be listed but not searched: its entries' status
// cannot be read, whatever its listing says of their types, and nothing is
// read below them. An unreadable directory is reported with no entries.
TEST(WalkTest, UnsearchableDirectoryGivesNoStatus) {
  if (::getuid() == 0 && ::getpwnam("nobody") == nullptr) GTEST_SKIP() << "no user nobody";
  ScopedTempDir dir;
  writeTree(dir.path(), {"closed/d", "listed/a", "listed/b/c", "open/e", "top"});
  ASSERT_EQ(0, ::chmod(dir.path().c_str(), 0755));
  ASSERT_EQ(0, ::chmod(dir.join("closed").c_str(), 0));
  ASSERT_EQ(0, ::chmod(dir.join("listed").c_str(), 0644));
  const std::vector<std::string> want = {
      "./", "closed/", "listed/", p("listed/a!"), p("listed/b!"), "open/", p("open/e"), "top", "",
  };
  for (const WalkOptions& options : allModes()) {
    EXPECT_EQ(want, walkInChild(dir.path(), options, true)) << modeName(options);
  }
}

// Many directories at several depths, with names whose byte order differs
// from the order of whole paths ("a-b" sorts before "a/x" as a path but
// after "a" as a name): every mode, with any read-ahead bound, visits them
// in the walk order, also when visits pass over some directories' entries
// or the walk stops half-way.
TEST(WalkTest, ReadAheadKeepsTheWalkOrder) {
  ScopedTempDir dir;
  std::vector<std::string> entries;
  std::vector<std::vector<std::string>> paths;
  const char* kNames[] = {"a", "a-b", "a.b", "B", "b"};
  for (const char* top : kNames) {
    for (const char* mid : kNames) {
      for (const char* leaf : {"x", "x-y", "x.js"}) {
        entries.push_back(std::string(top) + "/" + mid + "/" + leaf + "/f.js");
        for (std::size_t n = 1; n <= 4; ++n) {
          const std::vector<std::string> all = {top, mid, leaf, "f.js"};
          paths.emplace_back(all.begin(), all.begin() + n);
        }
      }
    }
  }
  writeTree(dir.path(), entries);
  std::sort(paths.begin(), paths.end());
  paths.erase(std::unique(paths.begin(), paths.end()), paths.end());
  std::vector<std::string> want = {"./"};
  for (const auto& components : paths) {
    std::string path;
    for (const std::string& c : components) path += (path.empty() ? "" : p("/")) + c;
    want.push_back(path + (components.size() < 4 ? "/" : ""));
  }

  for (std::size_t bound : {1, 2, 3, 64}) {
    for (WalkOptions options : allModes()) {
      options.maxDirsAhead = bound;
      const std::string mode = modeName(options) + ", bound " + std::to_string(bound);
      WalkStats stats;
      options.stats = &stats;
      Recorder whole;
      whole.visitCost = slowVisits(options);
      ASSERT_TRUE(walkIn(dir.path(), whole, options).ok());
      EXPECT_EQ(want, whole.visits) << mode;
      EXPECT_EQ(options.readAhead ? options.listingThreads : 0, stats.listingThreads.load())
          << mode;

      // Passing over a directory's entries, in the visit or ahead of it.
      for (bool ahead : {false, true}) {
        Recorder part;
        part.visitCost = slowVisits(options);
        if (ahead) {
          part.ignored = {p("a-b/a"), p("b/b")};
        } else {
          part.skip = p("a-b/a");
        }
        part.stopAt = p("b/a.b/x-y/f.js");
        Status status = walkIn(dir.path(), part, options);
        EXPECT_EQ("stopped at " + part.stopAt, status.message()) << mode;
        std::vector<std::string> expected;
        for (const std::string& visit : want) {
          const bool below = [&](const std::string& v) {
            for (const std::string& skipped : {p("a-b/a/"), p("b/b/")}) {
              if (!ahead && skipped == p("b/b/")) continue;
              if (v.size() > skipped.size() && v.compare(0, skipped.size(), skipped) == 0) return true;
            }
            return false;
          }(visit);
          if (!below) expected.push_back(visit);
          if (visit == part.stopAt) break;
        }
        EXPECT_EQ(expected, part.visits) << mode << (ahead ? ", skipped ahead" : ", skipped late");
      }
    }
  }
}

// Directories whose entries are passed over are never opened, so nothing
// in them can fail; the root can be passed over too.
TEST(WalkTest, SkippedDirectoriesAreNotRead) {
  ScopedTempDir dir;
  writeTree(dir.path(), {"keep/a", "skip/b/c/d", "skip/e"});
  ASSERT_EQ(0, ::chmod(dir.join("skip/b").c_str(), 0));
  for (WalkOptions options : allModes()) {
    WalkStats stats;
    options.stats = &stats;
    Recorder recorder;
    recorder.ignored = {"skip"};
    ASSERT_TRUE(walkIn(dir.path(), recorder, options).ok());
    EXPECT_EQ((std::vector<std::string>{"./", "keep/", p("keep/a"), "skip/"}), recorder.visits)
        << modeName(options);
    EXPECT_EQ(2u, stats.dirsRead.load()) << modeName(options);

    WalkStats rootStats;
    options.stats = &rootStats;
    Recorder root;
    root.ignored = {"."};
    ASSERT_TRUE(walkIn(dir.path(), root, options).ok());
    EXPECT_EQ((std::vector<std::string>{"./"}), root.visits) << modeName(options);
    EXPECT_EQ(0u, rootStats.dirsRead.load()) << modeName(options);
  }
}

// A tree in memory, whose listings tell the kinds or not, reads the same in
// every mode: links are links, an entry whose status can't be read is
// reported as such (it comes first in its directory, and the walk reads the
// status of every directory's first entry), a directory that can't be read
// has no entries, and every directory opened is closed again.
TEST(WalkTest, MemoryTreeReadsTheSameInEveryMode) {
  MemoryEnv env;
  // Added out of order: listings keep it, the walk sorts.
  env.add({"z.tar.gz", "a/x", "a/b/e/", "a/b/c/d.js", ".hidden/y", "empty/", "linkdir -> a",
           "linkfile -> z.tar.gz", "dangling -> missing", "locked/k", "odd/b", "odd/a-gone"});
  env.failStatus("odd/a-gone");
  env.failListing("locked");
  const std::vector<std::string> want = {
      "./",     p(".hidden/"), p(".hidden/y"), "a/",      p("a/b/"),   p("a/b/c/"),
      p("a/b/c/d.js"), p("a/b/e/"), p("a/x"), "dangling@", "empty/",   "linkdir@",
      "linkfile@", "locked/",  "odd/",        p("odd/a-gone!"), p("odd/b"), "z.tar.gz",
  };
  for (bool listsKinds : {true, false}) {
    env.setListsKinds(listsKinds);
    for (WalkOptions options : allModes()) {
      const std::string mode = modeName(options) + (listsKinds ? ", kinds listed" : ", no kinds");
      WalkStats stats;
      options.stats = &stats;
      options.env = &env;
      Recorder recorder;
      recorder.visitCost = slowVisits(options);
      ASSERT_TRUE(walkTree(".", recorder, options).ok()) << mode;
      EXPECT_EQ(want, recorder.visits) << mode;
      // Trusting the kinds, one status per non-empty readable directory
      // (".", ".hidden", "a", "a/b", "a/b/c"), but every entry of "odd",
      // whose first status read failed; otherwise every entry's.
      EXPECT_EQ(listsKinds && options.useListedTypes ? 7u : want.size() - 1,
                stats.statusReads.load())
          << mode;
      EXPECT_EQ(0u, env.openDirs()) << mode;
    }
  }
}

// A chain of `depth` directories "d", each with a subdirectory "e" holding
// a file "g" besides, and the visits of its walk.
void deepTree(int depth, std::vector<std::string>* entries, std::vector<std::string>* visits) {
  std::string prefix;
  visits->assign(1, "./");
  for (int i = 0; i < depth; ++i) {
    entries->push_back(prefix + "d/");
    entries->push_back(prefix + "e/g");
    prefix += "d/";
    visits->push_back(p(prefix));
  }
  for (int i = depth; i-- > 0;) {
    prefix.resize(2 * i);
    visits->push_back(p(prefix + "e/"));
    visits->push_back(p(prefix + "e/g"));
  }
}

// Deeper than the walk keeps directories open: it closes ancestors, comes
// back to them through ".." to read their later subdirectories ("e"), and
// holds no more than a bounded number open at once.
TEST(WalkTest, MemoryDeepTreeReopensAncestors) {
  std::vector<std::string> entries;
  std::vector<std::string> want;
  deepTree(400, &entries, &want);
  for (WalkOptions options : allModes()) {
    MemoryEnv env;
    env.add(entries);
    options.env = &env;
    Recorder recorder;
    ASSERT_TRUE(walkTree(".", recorder, options).ok()) << modeName(options);
    EXPECT_EQ(want, recorder.visits) << modeName(options);
    EXPECT_EQ(0u, env.openDirs()) << modeName(options);
    // The listings read ahead and not yet taken included.
    EXPECT_LE(env.peakOpenDirs(), 200u) << modeName(options);
  }
}

// A process with 1024 descriptors walks a tree of some 4000 directories,
// each with two subdirectories, with listing threads at work: the walk must
// still visit every entry. Each directory read ahead holds its handle until
// its subdirectories are opened; unbounded, thousands of them pile up, and
// the next open fails and passes over that directory as unreadable.
TEST(WalkTest, MemoryWideTreeWithFewDescriptors) {
  std::vector<std::string> dirs = {""};
  for (std::size_t i = 0; dirs[i].size() < 2 * 11; ++i) {
    dirs.push_back(dirs[i] + "a/");
    dirs.push_back(dirs[i] + "b/");
  }
  std::vector<std::string> want;
  for (const std::string& dir : dirs) want.push_back(dir.empty() ? "./" : p(dir));
  std::sort(want.begin(), want.end());
  for (std::size_t threads : {0, 1, 3}) {
    MemoryEnv env;
    env.add(std::vector<std::string>(dirs.begin() + 1, dirs.end()));
    env.limitOpenDirs(1024);
    WalkOptions options;
    options.listingThreads = threads;
    options.startThreadAfter = 0;
    options.env = &env;
    Recorder recorder;
    ASSERT_TRUE(walkTree(".", recorder, options).ok()) << modeName(options);
    EXPECT_EQ(want.size(), recorder.visits.size()) << modeName(options);
    EXPECT_EQ(want, recorder.visits) << modeName(options);
    EXPECT_EQ(0u, env.openDirs()) << modeName(options);
  }
}

// The host tells the walk that it may hold far more handles than it then
// gives: the walk gives back what it read ahead and its oldest ancestors
// and tries again, so that two handles are enough to visit every entry in
// every mode. With one, it can't open a subdirectory of the root beside
// the root, and fails naming it: nothing is passed over without a word.
TEST(WalkTest, MemoryOpensTriedAgainWhenHandlesRunOut) {
  struct Tree {
    const char* name;
    std::vector<std::string> entries;
    std::vector<std::string> want;
    const char* failure;  // With one handle.
  };
  std::vector<Tree> trees(2);
  trees[0] = {"deep", {}, {}, "open d: Too many open files"};
  deepTree(300, &trees[0].entries, &trees[0].want);
  trees[1] = {"wide", {}, {}, "open a: Too many open files"};
  binaryTree(9, &trees[1].entries, &trees[1].want);
  for (const Tree& tree : trees) {
    for (std::size_t limit : {1, 2, 5, 24}) {
      for (WalkOptions options : allModes()) {
        const std::string mode =
            std::string(tree.name) + ", " + std::to_string(limit) + " handles, " + modeName(options);
        MemoryEnv env;
        env.add(tree.entries);
        env.limitOpenDirs(limit);
        options.env = &env;
        Recorder recorder;
        const Status status = walkTree(".", recorder, options);
        if (limit == 1) {
          EXPECT_EQ(tree.failure, status.message()) << mode;
        } else {
          EXPECT_TRUE(status.ok()) << mode << ": " << status.message();
          EXPECT_EQ(tree.want, recorder.visits) << mode;
        }
        EXPECT_EQ(0u, env.openDirs()) << mode;
      }
    }
  }
}

// The walk holds no more handles at once than the host says it may.
TEST(WalkTest, MemoryHandlesWithinWhatTheHostAllows) {
  std::vector<std::string> deepEntries;
  std::vector<std::string> deepWant;
  deepTree(300, &deepEntries, &deepWant);
  std::vector<std::string> wideEntries;
  std::vector<std::string> wideWant;
  binaryTree(9, &wideEntries, &wideWant);
  for (std::size_t max : {4, 20, 100}) {
    for (WalkOptions options : allModes()) {
      for (const auto* tree : {&deepEntries, &wideEntries}) {
        const std::string mode = std::to_string(max) + " handles, " + modeName(options) +
                                 (tree == &deepEntries ? ", deep" : ", wide");
        MemoryEnv env;
        env.add(*tree);
        env.setMaxOpenDirs(max);
        options.env = &env;
        Recorder recorder;
        recorder.visitCost = slowVisits(options) / 4;
        ASSERT_TRUE(walkTree(".", recorder, options).ok()) << mode;
        EXPECT_EQ(tree == &deepEntries ? deepWant : wideWant, recorder.visits) << mode;
        EXPECT_LE(env.peakOpenDirs(), max) << mode;
      }
    }
  }
}

// A listing thread that runs out of memory ends the walk with "out of
// memory", its handles closed; the reader's own reads are untouched.
TEST(WalkTest, MemoryRunningOutOnAListingThread) {
  class ThreadsOutOfMemory : public MemoryEnv {
   public:
    bool readNames(Dir dir, NameList* names) override {
      if (std::this_thread::get_id() != reader) {
        threw = true;
        throw std::bad_alloc();
      }
      return MemoryEnv::readNames(dir, names);
    }
    const std::thread::id reader = std::this_thread::get_id();
    std::atomic<bool> threw{false};
  };
  // Stands still at its second visit until a listing thread has tried a
  // read.
  class WaitsForThreads : public Recorder {
   public:
    explicit WaitsForThreads(const ThreadsOutOfMemory& env) : env_(env) {}
    Status visit(std::string_view path, std::size_t depth, EntryKind kind,
                 bool* skipEntries) override {
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      while (visits.size() == 1 && !env_.threw && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      return Recorder::visit(path, depth, kind, skipEntries);
    }

   private:
    const ThreadsOutOfMemory& env_;
  };
  std::vector<std::string> entries;
  std::vector<std::string> want;
  binaryTree(6, &entries, &want);
  for (std::size_t threads : {1, 3}) {
    ThreadsOutOfMemory env;
    env.add(entries);
    WalkOptions options;
    options.listingThreads = threads;
    options.startThreadAfter = 0;
    options.env = &env;
    WaitsForThreads recorder(env);
    EXPECT_EQ(kOutOfMemory, walkTree(".", recorder, options).message()) << threads;
    EXPECT_TRUE(env.threw) << threads;
    EXPECT_EQ(0u, env.openDirs()) << threads;
  }
}

constexpr std::size_t kBound = 8;

// Stands still at its second visit until the listing threads have read `kBound`
// directories ahead, and notes how many it has read a while later.
class SlowStart : public Recorder {
 public:
  Status visit(std::string_view path, std::size_t depth, EntryKind kind,
               bool* skipEntries) override {
    if (visits.size() == 1) {
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      while (stats.dirsRead.load() < 1 + kBound && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      readWhileStopped = stats.dirsRead.load();
    }
    return Recorder::visit(path, depth, kind, skipEntries);
  }

  WalkStats stats;
  std::size_t readWhileStopped = 0;
};

// While the visits stand still, the listing threads read at most the bound
// of directories ahead, and no more.
TEST(WalkTest, ReadAheadIsBounded) {
  ScopedTempDir dir;
  std::vector<std::string> entries;
  for (int i = 0; i < 300; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "d%03d/f", i);
    entries.push_back(name);
  }
  writeTree(dir.path(), entries);

  SlowStart visitor;
  WalkOptions options;
  options.maxDirsAhead = kBound;
  options.startThreadAfter = 0;
  options.listingThreads = 2;
  options.stats = &visitor.stats;
  ASSERT_TRUE(walkIn(dir.path(), visitor, options).ok());
  EXPECT_EQ(601u, visitor.visits.size());
  // The root, and the bound of directories read ahead.
  EXPECT_EQ(visitor.readWhileStopped, 1 + kBound);
  EXPECT_EQ(kBound, visitor.stats.peakAhead.load());
  EXPECT_EQ(301u, visitor.stats.dirsRead.load());
}

}  // namespace
}  // namespace quorvel
