// The walk's use of the host's resources: descriptors and handles, the
// listing threads and memory on them.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "memory_env.h"
#include "name_list.h"
#include "test_util.h"
#include "walk.h"
#include "walk_test_util.h"

namespace quorvel {
namespace {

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
  // (and clang's the first member access of each method) with descriptors
  // of its own.
  env.closeDir(env.openDir(kWorkingDir, dir.path().c_str(), false));
  {
    const Dir warm = env.openDir(kWorkingDir, dir.path().c_str(), false);
    ListingProof proof;
    env.closeDir(env.openDirToList(warm, "b", &proof));
    env.closeDir(warm);
  }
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
  ListingProof proof;
  for (const Dir none : {env.openDir(root, "b", false), env.openDirToList(root, "b", &proof)}) {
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
    // The listings read ahead and not yet taken included: the descent's
    // bound, the read-ahead bound and the few being read.
    EXPECT_LE(env.peakOpenDirs(), 128u + options.maxDirsAhead + 8) << modeName(options);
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
        const std::string mode = std::string(tree.name) + ", " + std::to_string(limit) +
                                 " handles, " + modeName(options);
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
    Status visit(std::string_view path, std::size_t depth, EntryKind kind) override {
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      while (visits.size() == 1 && !env_.threw && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      return Recorder::visit(path, depth, kind);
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
  Status visit(std::string_view path, std::size_t depth, EntryKind kind) override {
    if (visits.size() == 1) {
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      while (stats.dirsRead.load() < 1 + kBound && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      readWhileStopped = stats.dirsRead.load();
    }
    return Recorder::visit(path, depth, kind);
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
