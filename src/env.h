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

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "status.h"

namespace quorvel {

// What an entry is, a final symbolic link not followed, or, in a status
// that follows links, what it leads to. kUnknown: not known, because the
// listing does not tell or the entry's status could not be read.
enum class EntryKind : std::uint8_t { kUnknown, kDirectory, kLink, kOther };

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

// The names of one directory, as a listing gives them. The names live in
// one arena, each followed by a NUL, so that reading a directory costs no
// allocation per entry once the buffers have grown.
class NameList {
 public:
  struct Entry {
    std::uint32_t offset;  // Of the name in the arena.
    std::uint32_t length;
    EntryKind kind;        // As the listing tells, until a status read settles it.
    bool descend = false;  // Free for the reader of the list; the host leaves it false.
    // The name's first 8 bytes, the first one highest, zeros past its end:
    // names that differ there are ordered by this alone.
    std::uint64_t prefix = 0;
  };

  NameList() = default;
  NameList(const NameList&) = delete;
  NameList& operator=(const NameList&) = delete;

  void clear() {
    size_ = 0;
    longest_ = 0;
    entries.clear();
  }
  // Adds `name` unless it is "." or "..".
  void add(std::string_view name, EntryKind kind) {
    if (isDots(name.data(), name.size())) return;
    append(name.data(), name.size(), kind);
  }
  // Whether the `length` bytes at `name` are "." or "..". (An empty name
  // wraps round to the largest length.)
  static bool isDots(const char* name, std::size_t length) {
    return length - 1 < 2 && name[0] == '.' && (length == 1 || name[1] == '.');
  }
  // Adds the `length` bytes at `name`, whatever they are.
  void append(const char* name, std::size_t length, EntryKind kind) {
    appendFrom<false>(name, length, kind);
  }
  // The same, where the bytes at `name` can be read up to the next
  // multiple of kChunk past `length`: the name is copied a chunk at a time.
  void appendPadded(const char* name, std::size_t length, EntryKind kind) {
    appendFrom<true>(name, length, kind);
  }
  static constexpr std::size_t kChunk = 16;
  // Sorts the entries by the byte values of their names.
  void sort();

  std::string_view name(const Entry& entry) const {
    return std::string_view(arena_.get() + entry.offset, entry.length);
  }
  // The same, ending in a NUL for the host.
  const char* cName(const Entry& entry) const { return arena_.get() + entry.offset; }
  // The length of the longest name; 0 when there is none.
  std::size_t longest() const { return longest_; }

  std::vector<Entry> entries;

 private:
  // Directories of up to this many entries are sorted by insertion.
  static constexpr std::size_t kInsertionSortMax = 12;

  // The bytes of the arena past its names: room for a name's NUL, for
  // reading a word from any place of a name up to its end (the sort does),
  // and for copying a name a chunk at a time.
  static constexpr std::size_t kSlack = kChunk + 8;

  template <bool kPadded>
  void appendFrom(const char* name, std::size_t length, EntryKind kind) {
    if (capacity_ - size_ < length + kSlack) grow(length + kSlack);
    char* at = arena_.get() + size_;
    if constexpr (kPadded) {
      for (std::size_t i = 0; i < length; i += kChunk) std::memcpy(at + i, name + i, kChunk);
    } else {
      std::memcpy(at, name, length);
    }
    at[length] = '\0';
    entries.push_back(Entry{static_cast<std::uint32_t>(size_), static_cast<std::uint32_t>(length),
                            kind, false, prefixAt(at, length)});
    size_ += length + 1;
    longest_ = std::max(longest_, length);
  }

  // The prefix of the `length` bytes at `name`, of which 8 can be read
  // whatever the length: the bytes past it count as zeros.
  static std::uint64_t prefixAt(const char* name, std::size_t length) {
    return wordAt(name) & firstBytes(length);
  }
  // The 8 bytes at `at`, the first one highest.
  static std::uint64_t wordAt(const char* at) {
    std::uint64_t word;
    std::memcpy(&word, at, 8);
    if constexpr (std::endian::native == std::endian::little) word = __builtin_bswap64(word);
    return word;
  }
  // The mask of the first `count` bytes of such a word.
  static std::uint64_t firstBytes(std::size_t count) {
    return count >= 8 ? ~std::uint64_t{0} : ~(~std::uint64_t{0} >> (8 * count));
  }

  // Makes room for `more` bytes past the names.
  void grow(std::size_t more);
  // The least room an arena is given. A walk keeps a list for each
  // directory on its way down, most of them of a few names where the tree
  // is deep; a list that is used again keeps its room.
  static constexpr std::size_t kMinArena = 256;

  std::unique_ptr<char[]> arena_;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
  std::size_t longest_ = 0;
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
  // link not followed, to list it. `*searchable` tells whether the open
  // itself proved that the directory's entries can be looked up, so that a
  // status read of one of them cannot fail for want of permission. A host
  // that can't prove that at no cost leaves it false.
  virtual Dir openDirToList(Dir at, const char* name, bool* searchable) {
    *searchable = false;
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
