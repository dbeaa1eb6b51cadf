#include "walk.h"

#include <gtest/gtest.h>
#include <pwd.h>
#ifdef __linux__
#include <sched.h>
#include <sys/mount.h>
#endif
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "memory_env.h"
#include "name_list.h"
#include "test_util.h"
#include "walk_test_util.h"

namespace quorvel {
namespace {

TEST(WalkTest, PreOrderInByteOrder) {
  ScopedTempDir dir;
  writeTree(dir.path(), {"b/", "B.js", "a/x.js", "a/Y/", "\xc3\xa9", "_", "a.js", "link -> a"});
  Recorder recorder;
  ASSERT_TRUE(walkIn(dir.path(), recorder).ok());
  const std::vector<std::string> want = {
      "./",        "B.js", "_",  "a/",    p("a/Y/"),
      p("a/x.js"), "a.js", "b/", "link@",  // A link is reported and not followed.
      "\xc3\xa9",
  };
  EXPECT_EQ(want, recorder.visits);
}

TEST(WalkTest, SkipEntriesAndStopOnFailure) {
  ScopedTempDir dir;
  writeTree(dir.path(), {"a/1", "a/2", "a/d/e/f", "b/1", "c"});
  for (const WalkOptions& options : allModes()) {
    Recorder recorder;
    recorder.ignored = {"a"};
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
  writeChain(dir.path(), std::vector<std::string>(kDepth, "dd"), [](std::size_t depth) {
    return depth < kDepth ? std::vector<std::string>{"f"} : std::vector<std::string>{};
  });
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

  Status visit(std::string_view path, std::size_t depth, EntryKind kind) override {
    Status s = Recorder::visit(path, depth, kind);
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
  writeTree(dir.path(), {"b/", "a", "c/d", "l -> c", "dangling -> missing"});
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

// Names are ordered by their bytes, unsigned, a name before every longer
// name that starts with it: across the first 8 bytes, which are compared
// at once, and past them, where names that agree up to a word's end, or up
// to the shorter one's end inside a word, must still be told apart.
TEST(WalkTest, NamesSortByTheirBytes) {
  std::vector<std::string> names;
  for (const char* stem : {"", "abcdefg", "abcdefgh", "abcdefghijklmno", "abcdefghijklmnop"}) {
    for (const char* tail : {"", "a", "b", "\x7f", "\x80", "\xff", "aa", "ab", "a\xff", "ba",
                             "abcdefghi", "abcdefghj", "abcdefgh\x01"}) {
      names.push_back(std::string(stem) + tail);
    }
  }
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  names.erase(names.begin());  // The empty name.
  std::vector<std::string> shuffled = names;
  std::reverse(shuffled.begin(), shuffled.end());
  std::rotate(shuffled.begin(), shuffled.begin() + 7, shuffled.end());
  // Small directories are sorted otherwise than large ones: lists of many
  // sizes, each of a run of the shuffled names.
  NameList list;
  for (std::size_t size : {shuffled.size(), std::size_t{40}, std::size_t{13}, std::size_t{12},
                           std::size_t{5}, std::size_t{2}}) {
    for (std::size_t from = 0; from + size <= shuffled.size(); from += size) {
      std::vector<std::string> want(shuffled.begin() + from, shuffled.begin() + from + size);
      list.clear();
      for (const std::string& name : want) list.add(name, EntryKind::kOther);
      list.sort();
      std::sort(want.begin(), want.end());
      std::vector<std::string> got;
      for (const NameList::Entry& entry : list.entries) got.emplace_back(list.name(entry));
      EXPECT_EQ(want, got) << size << " names from " << from;
    }
  }
}

// The host's listing gives every name whole, whatever its length, up to
// the longest that the file system takes.
TEST(WalkTest, ListsNamesOfEveryLength) {
  ScopedTempDir dir;
  std::vector<std::string> names;
  for (std::size_t length = 1; length <= 255; ++length) {
    std::string name;
    for (std::size_t i = 0; i < length; ++i)
      name.push_back(static_cast<char>('a' + (length + i) % 26));
    names.push_back(name);
  }
  std::vector<std::string> entries = names;
  entries.push_back("d/");
  writeTree(dir.path(), entries);
  names.push_back("d");
  std::sort(names.begin(), names.end());
  NameList listed;
  FileId id;
  ASSERT_TRUE(listDir(*Env::Default(), dir.path(), &listed, &id));
  std::vector<std::string> got;
  for (const NameList::Entry& entry : listed.entries) got.emplace_back(listed.name(entry));
  EXPECT_EQ(names, got);
  EXPECT_EQ(255u, listed.longest());
}

// A root other than "." comes before every path below it.
TEST(WalkTest, NamedRootPrefixesEveryPath) {
  struct Paths : WalkVisitor {
    Status visit(std::string_view path, std::size_t depth, EntryKind) override {
      visits.push_back(std::string(path) + "@" + std::to_string(depth));
      return Status();
    }
    std::vector<std::string> visits;
  };
  ScopedTempDir dir;
  writeTree(dir.path(), {"top/a/x.js", "top/b"});
  InDir in(dir.path());
  for (const WalkOptions& options : allModes()) {
    Paths paths;
    ASSERT_TRUE(walkTree("top", paths, options).ok()) << modeName(options);
    EXPECT_EQ((std::vector<std::string>{"top@0", p("top/a@1"), p("top/a/x.js@2"), p("top/b@1")}),
              paths.visits)
        << modeName(options);
  }
}

// Every way of reading a tree reports the same entries with the same types:
// links, dangling ones included, are links and never directories, and a
// FIFO is a file. With listed types, one entry's status per non-empty
// directory is read, or only the root's where opening a directory proves
// that its entries can be looked up; without them, every entry's.
TEST(WalkTest, ListedTypesAgreeWithStatusReads) {
  ScopedTempDir dir;
  writeTree(dir.path(), {"a/b/c/d.js", "a/b/e/", "a/x", "empty/", ".hidden/y", "z.tar.gz",
                         "linkdir -> a", "linkfile -> z.tar.gz", "dangling -> missing"});
  ASSERT_EQ(0, ::mkfifo(dir.join("fifo").c_str(), 0644));
  const std::vector<std::string> want = {
      "./",        p(".hidden/"),   p(".hidden/y"), "a/",        p("a/b/"),
      p("a/b/c/"), p("a/b/c/d.js"), p("a/b/e/"),    p("a/x"),    "dangling@",
      "empty/",    "fifo",          "linkdir@",     "linkfile@", "z.tar.gz",
  };
  Env& env = *Env::Default();
  const Dir root = env.openDir(kWorkingDir, dir.path().c_str(), false);
  ListingProof proof;
  const Dir a = env.openDirToList(root, "a", &proof);
  ASSERT_TRUE(a.valid());
  env.closeDir(a);
  // The open that proves the search proves too that "a" is on the mount
  // of the root: no mount leads there.
  EXPECT_EQ(proof.searchable, proof.sameMount);
  // A link to a directory is never opened for a listing.
  ListingProof linkProof;
  EXPECT_FALSE(env.openDirToList(root, "linkdir", &linkProof).valid());
  EXPECT_FALSE(linkProof.searchable);
  EXPECT_FALSE(linkProof.sameMount);
  env.closeDir(root);
  for (WalkOptions options : allModes()) {
    WalkStats stats;
    options.stats = &stats;
    Recorder recorder;
    ASSERT_TRUE(walkIn(dir.path(), recorder, options).ok());
    EXPECT_EQ(want, recorder.visits) << modeName(options);
    // Non-empty directories: ".", ".hidden", "a", "a/b", "a/b/c".
    EXPECT_EQ(!options.useListedTypes ? want.size() - 1
              : proof.searchable      ? 1u
                                      : 5u,
              stats.statusReads.load())
        << modeName(options);
    EXPECT_EQ(7u, stats.dirsRead.load()) << modeName(options);
  }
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

#ifdef __linux__
// Makes the mounts of this process its own, then mounts each `from` on its
// `to`. False when that is not allowed here.
bool bindMounts(const std::vector<std::pair<std::string, std::string>>& mounts) {
  if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr)) {
    return false;
  }
  for (const auto& [from, to] : mounts) {
    if (::mount(from.c_str(), to.c_str(), nullptr, MS_BIND, nullptr) != 0) return false;
  }
  return true;
}

// A mount can lead a walk back up, to a directory on its way down, like a
// link that a host shows as a directory: its name is visited, its entries
// are not read again. That holds where the mount shows the very directory
// ("a/b/m", a mount of "a"), and where it shows one above the root, whose
// own subdirectory then leads back ("x/up/r", the root again, without a
// mount of its own).
TEST(WalkTest, MountLeadingBackUpIsNotEntered) {
  {
    const pid_t probe = ::fork();
    if (probe == 0) ::_exit(bindMounts({}) ? 0 : 1);
    int status = 0;
    ::waitpid(probe, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) GTEST_SKIP() << "no mounts here";
  }
  ScopedTempDir top;
  writeTree(top.path(), {"f", "r/a/b/c/g", "r/a/b/m/", "r/x/up/"});
  const std::string root = top.join("r");
  const std::vector<std::string> want = {
      "./", "a/",       p("a/b/"),   p("a/b/c/"),  p("a/b/c/g"), p("a/b/m/"),
      "x/", p("x/up/"), p("x/up/f"), p("x/up/r/"), "",
  };
  const auto setUp = [&] {
    return bindMounts({{root + "/a", root + "/a/b/m"}, {top.path(), root + "/x/up"}});
  };
  for (const WalkOptions& options : allModes()) {
    EXPECT_EQ(want, walkInChild(root, options, false, 0, setUp)) << modeName(options);
  }
}
#endif

// Many directories at several depths, with names whose byte order differs
// from the order of whole paths ("a-b" sorts before "a/x" as a path but
// after "a" as a name): every mode, with any read-ahead bound, visits them
// in the walk order, also when the entries of some directories are passed
// over or the walk stops half-way.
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
      // The first thread starts the others, unless the walk is over by
      // then.
      EXPECT_EQ(options.readAhead, stats.listingThreads.load() > 0) << mode;
      EXPECT_LE(stats.listingThreads.load(), options.readAhead ? options.listingThreads : 0)
          << mode;

      // Passing over some directories' entries, and stopping half-way.
      Recorder part;
      part.visitCost = slowVisits(options);
      part.ignored = {p("a-b/a"), p("b/b")};
      part.stopAt = p("b/a.b/x-y/f.js");
      Status status = walkIn(dir.path(), part, options);
      EXPECT_EQ("stopped at " + part.stopAt, status.message()) << mode;
      std::vector<std::string> expected;
      for (const std::string& visit : want) {
        const bool below = [&](const std::string& v) {
          for (const std::string& skipped : {p("a-b/a/"), p("b/b/")}) {
            if (v.size() > skipped.size() && v.compare(0, skipped.size(), skipped) == 0)
              return true;
          }
          return false;
        }(visit);
        if (!below) expected.push_back(visit);
        if (visit == part.stopAt) break;
      }
      EXPECT_EQ(expected, part.visits) << mode << ", skipping";
    }
  }
}

// The listing threads are one less than the cores that the run may use,
// as the walk's host tells them, between a floor and a cap; none on one
// core.
TEST(WalkTest, ListingThreadsFromTheCores) {
  const struct {
    unsigned cores;
    std::size_t threads;
  } kCases[] = {{0, 0}, {1, 0}, {2, 3}, {4, 3}, {6, 5}, {15, 14}, {64, 63}, {1000, 63}};
  for (const auto& c : kCases) {
    EXPECT_EQ(c.threads, listingThreadsFor(c.cores)) << c.cores;
  }

  std::vector<std::string> entries;
  for (int i = 0; i < 40; ++i) entries.push_back("d" + std::to_string(i) + "/f");
  for (unsigned cores : {1u, 2u, 4u, 8u}) {
    MemoryEnv env;
    env.add(entries);
    env.setCoreCount(cores);
    WalkOptions options;
    options.env = &env;
    WalkStats stats;
    options.stats = &stats;
    Recorder recorder;
    // Slow enough for the first thread to start the others.
    recorder.visitCost = std::chrono::microseconds(500);
    ASSERT_TRUE(walkTree(".", recorder, options).ok()) << cores;
    EXPECT_EQ(listingThreadsFor(cores), stats.listingThreads.load()) << cores;
  }
}

// The threads start once the walk knows of enough directories, read or
// waiting to be read, and no sooner: a tree of fewer starts none. Once they
// run, they read the subdirectories of what the walking thread read before
// they started too, the root's included: a root of many folders is read
// by them, not by the walking thread.
TEST(WalkTest, ThreadsTakeOverOnceThereIsWorkAhead) {
  const struct {
    int folders;         // At the root, each with a subfolder.
    bool startsThreads;  // With threads after 32 directories known.
  } kCases[] = {{10, false}, {15, false}, {16, true}, {100, true}};
  for (const auto& c : kCases) {
    MemoryEnv env;
    for (int i = 0; i < c.folders; ++i) env.add({"d" + std::to_string(i) + "/s/f"});
    WalkOptions options;
    options.env = &env;
    options.listingThreads = 2;
    WalkStats stats;
    options.stats = &stats;
    Recorder recorder;
    recorder.visitCost = std::chrono::microseconds(200);
    ASSERT_TRUE(walkTree(".", recorder, options).ok()) << c.folders;
    EXPECT_EQ(1u + 3 * c.folders, recorder.visits.size()) << c.folders;
    const std::size_t read = stats.dirsRead.load();
    EXPECT_EQ(1u + 2 * c.folders, read) << c.folders;
    EXPECT_EQ(c.startsThreads, stats.listingThreads.load() > 0) << c.folders;
    if (c.folders == 100) {
      // The walking thread read the root, and a few before the threads
      // got ahead of it.
      EXPECT_LT(read - stats.readAhead.load(), read / 10) << c.folders;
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
      "./",        p(".hidden/"), p(".hidden/y"),  "a/",
      p("a/b/"),   p("a/b/c/"),   p("a/b/c/d.js"), p("a/b/e/"),
      p("a/x"),    "dangling@",   "empty/",        "linkdir@",
      "linkfile@", "locked/",     "odd/",          p("odd/a-gone!"),
      p("odd/b"),  "z.tar.gz",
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

// Where the host shows links as what they lead to (a share whose server
// follows them), a link back up is a directory that is already on its own
// way down: the walk visits it, so its name is judged, and does not go
// down from it again, in every mode, so the walk ends; what is below it is
// visited where the way down first met it. The same directory met beside
// that way (c/side) is a directory like any other.
TEST(WalkTest, MemoryDirectoryOnItsOwnWayDownIsNotEnteredAgain) {
  MemoryEnv env;
  env.add({"a/b/up -> ..", "a/b/Bad_X.js", "a/b/top -> /", "c/side -> ../a", "c/self -> ."});
  env.setShowsLinksAsTargets(true);
  const std::vector<std::string> want = {
      "./",
      "a/",
      p("a/b/"),
      p("a/b/Bad_X.js"),
      p("a/b/top/"),
      p("a/b/up/"),
      "c/",
      p("c/self/"),
      p("c/side/"),
      p("c/side/b/"),
      p("c/side/b/Bad_X.js"),
      p("c/side/b/top/"),
      p("c/side/b/up/"),
  };
  for (bool listsKinds : {true, false}) {
    env.setListsKinds(listsKinds);
    for (WalkOptions options : allModes()) {
      const std::string mode = modeName(options) + (listsKinds ? ", kinds listed" : ", no kinds");
      options.env = &env;
      Recorder recorder;
      recorder.visitCost = slowVisits(options);
      ASSERT_TRUE(walkTree(".", recorder, options).ok()) << mode;
      EXPECT_EQ(want, recorder.visits) << mode;
      // What the listing threads read below the repeated directories is
      // given back, handles and all.
      EXPECT_EQ(0u, env.openDirs()) << mode;
    }
  }
}

}  // namespace
}  // namespace quorvel
