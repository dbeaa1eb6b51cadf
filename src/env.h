// The only door to the host. Everything that the program asks of the
// operating system goes through an Env: directory listings and entry status
// (relative to open directories, so that neither the depth of a tree nor the
// length of its paths is limited), reading a file whole, writing a line to
// standard error and the local time. Each host has one implementation file
// (env_posix.cc, env_windows.cc); tests may bring their own Env to build
// trees in memory.
//
// An Env is used from several threads at once: the walk reads ahead and
// prefetches on threads of its own.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "entry_kind.h"
#include "status.h"

namespace quorvel {

class NameList;

// What makes an entry the same as another on the host (device and file
// number on POSIX hosts, volume serial number and file index on Windows).
struct FileId {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  friend bool operator==(const FileId&, const FileId&) = default;
};

struct FileStatus {
  EntryKind kind = EntryKind::kUnknown;
  FileId id;
  bool isDir() const { return kind == EntryKind::kDirectory; }
};

// An open directory: the host's handle, opaque to everything but the host
// file.
struct Dir {
  std::intptr_t handle = -1;
  // Set on a failed open when the host ran out of handles (or of the memory
  // for one): the directory may well open once some handles are closed, so
  // this is no sign that it can't be read.
  bool exhausted = false;
  bool valid() const { return handle != -1; }
  friend bool operator==(const Dir&, const Dir&) = default;
};

// Names relative to it are relative to the working directory; it is never
// closed.
inline constexpr Dir kWorkingDir{-2};

// What a program run through Env::runProgram gave: its exit status (-1
// when it ended otherwise, by a signal say) and its standard output.
struct ProgramOutput {
  int status = -1;
  std::string out;
};

// What opening a directory to list it proved (Env::openDirToList).
struct ListingProof {
  // Its entries can be looked up, so that a status read of one of them
  // cannot fail for want of permission.
  bool searchable = false;
  // It is on the mount of the directory that it was opened from: found by
  // its name alone, without crossing into another mount, it lies below
  // that directory in one file system's tree, so it is none of the
  // directories above it there.
  bool sameMount = false;
};

class Env {
 public:
  virtual ~Env() = default;

  // The host's Env; it lives as long as the process.
  static Env* Default();

  // Opens the directory `name` of `at`: an entry's name, "..", or, from
  // kWorkingDir, a relative path. A final symbolic link is followed only
  // with `followLink`. Returns an invalid Dir when that fails, `exhausted`
  // when for want of handles.
  virtual Dir openDir(Dir at, const char* name, bool followLink) = 0;
  // Opens the directory `name` of `at`, an entry's name, a final symbolic
  // link not followed, to list it, and says in `*proof` what the open
  // itself proved; a host that can't prove something at no cost leaves it
  // false.
  virtual Dir openDirToList(Dir at, const char* name, ListingProof* proof) {
    *proof = ListingProof();
    return openDir(at, name, false);
  }
  virtual void closeDir(Dir dir) = 0;
  // How many directories the program may hold open at once: what the host
  // allows the process, less what the rest of the program may hold at the
  // same time (standard streams, a file being read). Asked once per walk.
  virtual std::size_t maxOpenDirs() { return std::size_t{1} << 20; }
  // Appends every name of `dir` but "." and ".." to `names`, unsorted, with
  // the kind that the listing gives. False when the directory could not be
  // read to its end.
  virtual bool readNames(Dir dir, NameList* names) = 0;
  // The status of the entry `name` of `dir`, a final link followed or not.
  virtual bool statAt(Dir dir, const char* name, bool followLink, FileStatus* status) = 0;
  // The identity of the open directory `dir`.
  virtual bool identify(Dir dir, FileId* id) = 0;

  // The status of `path`, relative to the working directory. Fails with
  // "stat PATH: <the host's description>".
  virtual Result<FileStatus> statPath(const std::string& path, bool followLinks) = 0;
  // The absolute path of the working directory, as the host names it.
  // Fails with "getcwd: <description>".
  virtual Result<std::string> workingDirectory() = 0;
  // Paths at least this long can't be handed to the host whole: statPath
  // and opening them from kWorkingDir fail.
  virtual std::size_t maxWholePath() const = 0;

  // The bytes of the file `path`. Fails with "open PATH: <description>" or
  // "read PATH: <description>".
  virtual Result<std::string> readFile(const std::string& path) = 0;

  // Makes the file `path`, relative to the working directory, holding
  // `bytes`. Never replaces anything: when an entry of that name exists
  // (a dangling link too), it fails with fileExists(path) and leaves it
  // untouched. Fails otherwise with "create PATH: <description>" or "write
  // PATH: <description>"; a file that could not be written whole is
  // removed again.
  virtual Status createNewFile(const std::string& path, std::string_view bytes) = 0;

  // Runs the program `argv[0]`, looked up in the absolute folders of the
  // search path alone, and never inside the working directory's tree (the
  // tree being linted may hold a program of that name, and npm scripts put
  // its node_modules/.bin first), with `argv` as its arguments, in the
  // working directory, with nothing on its standard input and its standard
  // error discarded, and waits for it. It inherits the environment, each
  // "NAME=value" of `environment` setting NAME in it. Fails with "run
  // NAME: <description>" when it can't be started (not found, say) or its
  // output not read. A program that hasn't ended, with its output closed,
  // `timeLimit` after its start is ended along with every process it
  // started that the host can reach (its process group, its job), and the
  // run fails with noAnswer(NAME, timeLimit): a program may wait forever
  // on what it reads (a FIFO, a terminal).
  virtual Result<ProgramOutput> runProgram(const std::vector<std::string>& argv,
                                           const std::vector<std::string>& environment,
                                           std::chrono::milliseconds timeLimit) = 0;

  // Writes `line` to standard error in one piece where the host allows;
  // a failed write is dropped.
  virtual void writeError(std::string_view line) = 0;
  // The local calendar time of `when`.
  virtual std::tm localTime(std::time_t when) = 0;
  // The calendar time now, as the log lines' stamps give it.
  virtual std::time_t now() = 0;
  // How many processors this run may use: those it may be scheduled on,
  // fewer where a quota of processor time pays for fewer (rounded up); 0
  // when the host cannot tell. It may read the host's own files: ask it
  // once per walk, never per entry.
  virtual unsigned coreCount() = 0;
};

// The failure of Env::createNewFile when an entry `path` exists: "create
// PATH: File exists", the same on every host.
Status fileExists(std::string_view path);

// The failure of Env::runProgram when the program NAME gave no answer in
// `timeLimit`: "run NAME: no answer within 20 s" (or "250 ms"), the same on
// every host.
Status noAnswer(std::string_view name, std::chrono::milliseconds timeLimit);

// The failure of the open of the directory `path` for want of handles,
// after every handle that could be given back was: "open PATH: Too many
// open files".
Status noHandles(std::string_view path);

}  // namespace quorvel
