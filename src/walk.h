// The walk of a directory tree, above the host interface. The walk visits
// a tree in a fixed order: each directory's names are read in full and
// sorted by byte value before any of them is visited, and a directory is
// reported before its entries. Entries are reported as if their status were
// read without following symbolic links, so a link is reported as a link
// and never followed. The walk keeps directories open and names entries
// relative to them, so neither the depth of the tree nor the length of its
// paths is limited; it lends them to the visitor (WalkDirs).
//
// Directories may be read ahead of the visits by listing threads, a bounded
// number of directories ahead, while the calling thread reads whatever they
// have not; the visits themselves all happen on the calling thread, in walk
// order, whatever is read ahead.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "env.h"
#include "os.h"
#include "status.h"

namespace quorvel {

struct WalkLending;

// The directories that a walk holds open, lent to its visitor during a
// visit, so that the visitor can look at the entries of a directory on the
// way to the entry being visited without finding it again by its path.
class WalkDirs {
 public:
  // The directory at `depth` on the way to the entry being visited (0: the
  // root, up to the entry's parent): the walk's own handle where it holds
  // one, else opened one name at a time from the nearest directory above
  // it that the walk holds, or from the root. An invalid Dir when an open
  // fails (`exhausted` for want of handles). Each valid Dir goes back
  // through giveBack() before the visit returns, and is not closed
  // otherwise.
  virtual Dir lend(std::size_t depth) = 0;
  virtual void giveBack(std::size_t depth, Dir dir) = 0;

 protected:
  ~WalkDirs() = default;
};

class WalkVisitor {
 public:
  virtual ~WalkVisitor() = default;
  // Called once for every entry, the root included, on the thread that
  // called walkTree. `path` is the root as given, or, below it, the names
  // joined with the separator (the root "." contributes nothing, so its
  // entries come under their bare names). `depth` is 0 for the root, 1 for
  // its entries, and so on. `kind` is kUnknown when the entry's status
  // could not be read. A directory that can't be found again when its
  // entries are due (an ancestor was moved or removed while the walk was
  // below it) is visited a second time, with kUnknown, in place of its
  // entries. A failure ends the walk and is its result.
  virtual Status visit(std::string_view path, std::size_t depth, EntryKind kind) = 0;

  // Whether the entries of the directory `path` are to be passed over
  // without being read. Asked once for each directory that the walk reaches
  // (so never for one below a directory whose entries were passed over),
  // before its entries are read: possibly on the reading thread and ahead
  // of the visits, so it must depend on `path` alone.
  virtual bool skipsEntries(std::string_view path) const {
    (void)path;
    return false;
  }

  // While walkTree runs: the directories that it lends; else null.
  WalkDirs* walkDirs() const { return walkDirs_; }

 private:
  friend struct WalkLending;
  WalkDirs* walkDirs_ = nullptr;
};

// What a walk did, for tests and measurements. The counters may be read
// while the walk runs.
struct WalkStats {
  std::atomic<std::size_t> dirsRead{0};        // Directories whose names were read.
  std::atomic<std::size_t> readAhead{0};       // Of them, those read by listing threads.
  std::atomic<std::size_t> statusReads{0};     // Entries whose status was asked of the host.
  std::atomic<std::size_t> peakAhead{0};       // Most directories read ahead and not yet taken.
  std::atomic<std::size_t> listingThreads{0};  // Listing threads started.
};

// At most this many listing threads read ahead, however many cores a run
// may use.
inline constexpr std::size_t kMaxListingThreads = 63;

// At least this many listing threads read ahead where there are two cores
// or more: on a cold cache a listing waits for the disk, and three keep
// enough reads in flight, more than a thread per core would on two cores.
inline constexpr std::size_t kMinListingThreads = 3;

// The listing threads for a run that may use `cores` cores: one less, since
// the calling thread reads too, and no fewer than kMinListingThreads; none
// for one core, where a warm tree is listed faster without them.
std::size_t listingThreadsFor(unsigned cores);
// Those for the cores that the host's own Env gives the run.
std::size_t defaultListingThreads();

struct WalkOptions {
  static constexpr std::size_t kThreadsFromCores = SIZE_MAX;

  // Read directories ahead of the visits on listing threads, where that
  // pays (see startThreadAfter).
  bool readAhead = true;
  // Take an entry's type from the directory listing where the host gives
  // it, instead of asking for its status.
  bool useListedTypes = true;
  // How many listing threads read ahead; by default, listingThreadsFor the
  // cores that the walk's Env gives the run.
  std::size_t listingThreads = kThreadsFromCores;
  // At most this many directories are read ahead and not yet taken.
  std::size_t maxDirsAhead = 256;
  // The listing threads start once the directories that the walk knows of,
  // those the calling thread has read and those that wait to be read, are
  // this many (at once with 0): a small tree is read faster than a thread
  // starts.
  std::size_t startThreadAfter = 32;
  WalkStats* stats = nullptr;
  // The host to walk; null for the host's own.
  Env* env = nullptr;
};

// Walks the tree below `root`. A directory whose entries cannot be read is
// still visited itself; its entries are skipped without a word. Returns the
// first failure that `visitor` gave, or success.
Status walkTree(std::string_view root, WalkVisitor& visitor,
                const WalkOptions& options = WalkOptions());

}  // namespace quorvel
