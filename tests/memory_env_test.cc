// The in-memory Env must answer as the host does, or the tests that use it
// prove nothing: the same tree is built on disk and in memory, and both are
// asked the same questions.
#include "memory_env.h"

#include <gtest/gtest.h>

#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "name_list.h"
#include "test_util.h"

namespace quorvel {
namespace {

// Besides the file "f.txt", which holds "hello".
const std::vector<std::string> kTree = {
    "a/b/c.txt",          "a/d/",        "a/up -> ..",      "a/self -> .",      "a/dl -> missing",
    "a/fl -> ../f.txt",   "a/dirl -> b", "a/chain -> dirl", "a/loop1 -> loop2", "a/loop2 -> loop1",
    "a/via -> dirl/../d",
};

// One answer of an Env, as text: the kind and the identity's number among
// the identities seen so far (so that the same entry reached two ways shows
// the same number on either host), or the failure.
class Answers {
 public:
  std::string status(Result<FileStatus> status) {
    if (!status.ok()) return status.status().message();
    return std::string(1, "UDLO"[static_cast<int>(status.value().kind)]) +
           idNumber(status.value().id);
  }

  std::string idNumber(FileId id) {
    auto [it, added] = ids_.emplace(std::make_pair(id.device, id.inode), ids_.size());
    return "#" + std::to_string(it->second);
  }

 private:
  std::map<std::pair<std::uint64_t, std::uint64_t>, std::size_t> ids_;
};

// Everything asked of `env`, one line per question.
std::vector<std::string> ask(Env& env) {
  Answers answers;
  std::vector<std::string> lines;
  for (const char* path :
       {".",         "a",      "a/b/c.txt",   "a/b/c.txt/",    "a/b/c.txt/x", "nope",
        "a/nope/x",  "a/up",   "a/up/f.txt",  "a/self/self/b", "a/dl",        "a/dl/",
        "a/fl",      "a/dirl", "a/dirl/",     "a/dirl/c.txt",  "a/chain",     "a/loop1",
        "a/loop1/x", "a/via",  "a/dirl/../d", "a/b/../d",      "./a/./b",     "a//b",
        ""}) {
    for (bool follow : {false, true}) {
      lines.push_back(std::string(path) + (follow ? " -> " : " : ") +
                      answers.status(env.statPath(path, follow)));
    }
  }
  for (const char* path : {"a", "a/dirl", "a/self/b", "a/b/c.txt", "a/loop1", "nope"}) {
    NameList names;
    FileId id;
    std::string line = std::string("list ") + path + ":";
    if (listDir(env, path, &names, &id)) {
      for (const NameList::Entry& entry : names.entries) {
        line += " " + std::string(names.name(entry)) + "=" + "UDLO"[static_cast<int>(entry.kind)];
      }
      line += " " + answers.idNumber(id);
    } else {
      line += " fails";
    }
    lines.push_back(line);
  }
  // Opening relative to an open directory, a final link followed or not,
  // and the way back up through "..".
  const Dir a = env.openDir(kWorkingDir, "a", false);
  EXPECT_TRUE(a.valid());
  for (const char* name : {"b", "dirl", "up", "..", "fl", "nope"}) {
    for (bool follow : {false, true}) {
      const Dir dir = env.openDir(a, name, follow);
      FileId id;
      lines.push_back(std::string("open a/") + name + (follow ? " -> " : " : ") +
                      (dir.valid() && env.identify(dir, &id) ? answers.idNumber(id) : "fails"));
      env.closeDir(dir);
    }
    FileStatus status;
    lines.push_back(std::string("statAt a/") + name + ": " +
                    (env.statAt(a, name, true, &status) ? answers.status(status) : "fails"));
  }
  env.closeDir(a);
  for (const char* path : {"f.txt", "a/fl", "a", "nope", "a/dl"}) {
    Result<std::string> bytes = env.readFile(path);
    lines.push_back(std::string("read ") + path + ": " +
                    (bytes.ok() ? "[" + bytes.value() + "]" : bytes.status().message()));
  }
  return lines;
}

TEST(MemoryEnvTest, AnswersAsTheHost) {
  ScopedTempDir dir;
  std::vector<std::string> onDisk;
  {
    InDir in(dir.path());
    writeTree(".", kTree);
    writeFile("./f.txt", "hello");
    onDisk = ask(*Env::Default());
  }
  MemoryEnv memory;
  memory.add(kTree);
  memory.addFile("f.txt", "hello");
  const std::vector<std::string> inMemory = ask(memory);
  ASSERT_EQ(onDisk.size(), inMemory.size());
  for (std::size_t i = 0; i < onDisk.size(); ++i) EXPECT_EQ(onDisk[i], inMemory[i]);
  EXPECT_EQ(0u, memory.openDirs());
}

// What the disk can't show: absolute targets start at the memory root, and
// the root's ".." is the root.
TEST(MemoryEnvTest, AbsoluteTargetsAndTheRootsParent) {
  MemoryEnv env;
  env.add({"a/b/", "a/abs -> /a/b", "a/top -> ../../../a"});
  for (const char* path : {"a/abs", "a/top/b", "/a/b", "../a/b"}) {
    Result<FileStatus> status = env.statPath(path, true);
    ASSERT_TRUE(status.ok()) << path << ": " << status.status().message();
    EXPECT_TRUE(status.value().isDir()) << path;
  }
  EXPECT_EQ(env.statPath("a/b", true).value().id, env.statPath("a/abs", true).value().id);
  EXPECT_EQ(env.statPath(".", true).value().id, env.statPath("..", true).value().id);
}

TEST(MemoryEnvTest, IgnoringCaseFindsNamesButListsThemAsAdded) {
  MemoryEnv env;
  env.add({"Src/Main.c", "Src/lib/"});
  EXPECT_FALSE(env.statPath("src/main.c", false).ok());
  env.setIgnoresCase(true);
  // Building goes through the same lookups: "SRC" is "Src".
  env.addFile("SRC/other.c");
  Result<FileStatus> file = env.statPath("src/MAIN.C", false);
  ASSERT_TRUE(file.ok());
  EXPECT_EQ(env.statPath("Src/Main.c", false).value().id, file.value().id);
  NameList names;
  FileId id;
  ASSERT_TRUE(listDir(env, "sRC", &names, &id));
  std::vector<std::string> listed;
  for (const NameList::Entry& entry : names.entries) listed.emplace_back(names.name(entry));
  EXPECT_EQ((std::vector<std::string>{"Main.c", "lib", "other.c"}), listed);
  const Dir dir = env.openDir(kWorkingDir, "SRC", false);
  FileStatus status;
  EXPECT_TRUE(env.statAt(dir, "LIB", false, &status) && status.isDir());
  env.closeDir(dir);
}

TEST(MemoryEnvTest, KnobsAndHandles) {
  MemoryEnv env;
  env.add({"d/x", "d/y/", "gone", "to-gone -> gone", "locked/z"});
  env.failStatus("gone");
  env.failStatus("d/y", EACCES);
  env.failListing("locked");
  // Building never replaces an entry, nor builds through a file.
  EXPECT_NO_THROW(env.addDir("d/y"));
  EXPECT_THROW(env.addFile("d/y"), std::invalid_argument);
  EXPECT_THROW(env.addDir("d/x/z"), std::invalid_argument);
  EXPECT_EQ("stat gone: No such file or directory", env.statPath("gone", false).status().message());
  // Through a link, the status fails too; the link's own does not.
  EXPECT_EQ("stat to-gone: No such file or directory",
            env.statPath("to-gone", true).status().message());
  EXPECT_TRUE(env.statPath("to-gone", false).ok());
  EXPECT_EQ("stat d/y: Permission denied", env.statPath("d/y", false).status().message());

  const Dir d = env.openDir(kWorkingDir, "d", false);
  ASSERT_TRUE(d.valid());
  FileStatus status;
  EXPECT_FALSE(env.statAt(d, "y", false, &status));
  EXPECT_TRUE(env.statAt(d, "x", false, &status));
  env.setListsKinds(false);
  NameList names;
  ASSERT_TRUE(env.readNames(d, &names));
  ASSERT_EQ(2u, names.entries.size());
  for (const NameList::Entry& entry : names.entries) EXPECT_EQ(EntryKind::kUnknown, entry.kind);
  env.closeDir(d);
  // A closed handle lists nothing.
  EXPECT_FALSE(env.readNames(d, &names));
  EXPECT_EQ(0u, env.openDirs());

  const Dir locked = env.openDir(kWorkingDir, "locked", false);
  ASSERT_TRUE(locked.valid());
  EXPECT_FALSE(env.readNames(locked, &names));
  env.closeDir(locked);

  env.writeError("one\n");
  env.writeError("two\n");
  EXPECT_EQ("one\ntwo\n", env.errorOutput());
  EXPECT_EQ(env.localTime(0).tm_year, env.localTime(1 << 30).tm_year);
}

}  // namespace
}  // namespace quorvel
