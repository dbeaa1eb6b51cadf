#include "memory_env.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "name_list.h"
#include "os.h"

namespace quorvel {
namespace {

// "/" separates components, and so does the host's separator, so that the
// paths that the program joins find their entries on every host.
constexpr char kSeparators[] = {'/', kSeparator, '\0'};

bool isSeparator(char c) { return c == '/' || c == kSeparator; }

bool sameIgnoringCase(std::string_view a, std::string_view b) {
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [&](char x, char y) { return lower(x) == lower(y); });
}

Status hostFailure(std::string_view operation, const std::string& path, int err) {
  return Status::failure(std::string(operation) + " " + path + ": " + std::strerror(err));
}

}  // namespace

// A node owns its entries, and parent is a plain back pointer that is null only for the root.
// Nodes live on the heap and are not removed while the environment exists, so a Node* stays valid
// when entries grows.
struct MemoryEnv::Node {
  EntryKind kind = EntryKind::kDirectory;
  std::string name;
  std::string data;  // A file's content or a link's target.
  Node* parent = nullptr;
  std::uint64_t inode = 0;
  // An errno value that statNode reports for this node, or 0 for none. Lookups, opens and reads
  // ignore it.
  int statError = 0;
  bool listingFails = false;
  std::vector<std::unique_ptr<Node>> entries;  // In the order added; listings keep it.

  FileStatus status() const {
    FileStatus status;
    status.kind = kind;
    // The first part is the same for each node, so the inode alone tells entries apart.
    status.id = FileId{1, inode};
    return status;
  }
};

MemoryEnv::MemoryEnv() : root_(std::make_unique<Node>()) { root_->inode = nextInode_++; }

// Defined here because destroying the root needs the complete Node type.
MemoryEnv::~MemoryEnv() = default;

// An exact match wins even when case is ignored, which matters if "A" and "a" were both added
// before setIgnoresCase. Without one, the entry added first is taken.
MemoryEnv::Node* MemoryEnv::child(const Node& dir, std::string_view name) const {
  for (const auto& entry : dir.entries) {
    if (entry->name == name) return entry.get();
  }
  if (!ignoresCase_) return nullptr;
  for (const auto& entry : dir.entries) {
    if (sameIgnoringCase(entry->name, name)) return entry.get();
  }
  return nullptr;
}

MemoryEnv::Node* MemoryEnv::lookUp(Node* dir, std::string_view path, bool followLast,
                                   int* err) const {
  int links = 0;
  return lookUp(dir, path, followLast, &links, err);
}

MemoryEnv::Node* MemoryEnv::lookUp(Node* dir, std::string_view path, bool followLast, int* links,
                                   int* err) const {
  followLast = followLast || showsLinkTargets_;
  if (path.empty()) {
    *err = ENOENT;
    return nullptr;
  }
  Node* node = isSeparator(path.front()) ? root_.get() : dir;
  for (std::size_t at = 0; at < path.size();) {
    std::size_t end = std::min(path.find_first_of(kSeparators, at), path.size());
    const std::string_view name = path.substr(at, end - at);
    at = end + 1;
    if (name.empty()) continue;
    if (node->kind != EntryKind::kDirectory) {
      *err = ENOTDIR;
      return nullptr;
    }
    if (name == ".") continue;
    if (name == "..") {
      if (node->parent != nullptr) node = node->parent;
      continue;
    }
    Node* next = child(*node, name);
    if (next == nullptr) {
      *err = ENOENT;
      return nullptr;
    }
    // A trailing "/" makes the link followed, as on POSIX hosts.
    if (next->kind == EntryKind::kLink && (followLast || end < path.size())) {
      if (++*links > kMaxLinks) {
        *err = ELOOP;
        return nullptr;
      }
      next = lookUp(node, next->data, true, links, err);
      if (next == nullptr) return nullptr;
    }
    node = next;
  }
  if (isSeparator(path.back()) && node->kind != EntryKind::kDirectory) {
    *err = ENOTDIR;
    return nullptr;
  }
  return node;
}

MemoryEnv::Node* MemoryEnv::statNode(Node* dir, std::string_view path, bool followLink,
                                     int* err) const {
  int links = 0;
  followLink = followLink || showsLinkTargets_;
  Node* node = lookUp(dir, path, false, &links, err);
  // A final link is followed one step at a time, so that a failing status
  // anywhere on the chain fails the read.
  while (node != nullptr) {
    if (node->statError != 0) {
      *err = node->statError;
      return nullptr;
    }
    if (!followLink || node->kind != EntryKind::kLink) return node;
    if (++links > kMaxLinks) {
      *err = ELOOP;
      return nullptr;
    }
    node = lookUp(node->parent, node->data, false, &links, err);
  }
  return nullptr;
}

// Creates the entry and any missing directories above it. Links are not followed: one in the
// middle of the path throws, as does adding a file or link twice, while adding a directory again
// returns the existing one. Existing entries are met before the first new one, so a conflict
// throws with the tree unchanged.
MemoryEnv::Node* MemoryEnv::make(const std::string& path, EntryKind kind) {
  std::vector<std::string> names;
  for (std::size_t at = 0; at < path.size();) {
    const std::size_t end = std::min(path.find_first_of(kSeparators, at), path.size());
    std::string name = path.substr(at, end - at);
    at = end + 1;
    if (name == "..") throw std::invalid_argument("no \"..\" when building: " + path);
    if (!name.empty() && name != ".") names.push_back(std::move(name));
  }
  std::lock_guard<std::mutex> lock(mutex_);
  Node* node = root_.get();
  for (std::size_t i = 0; i < names.size(); ++i) {
    // Only the last name gets the requested kind: for "a/b/c.js", a and b become directories.
    const EntryKind want = i + 1 == names.size() ? kind : EntryKind::kDirectory;
    if (Node* existing = child(*node, names[i])) {
      if (existing->kind != EntryKind::kDirectory || want != EntryKind::kDirectory) {
        throw std::invalid_argument("already there: " + path);
      }
      node = existing;
      continue;
    }
    auto made = std::make_unique<Node>();
    made->kind = want;
    made->name = names[i];
    made->parent = node;
    made->inode = nextInode_++;
    node->entries.push_back(std::move(made));
    node = node->entries.back().get();
  }
  // Reached with a mismatch when the path has no names, such as "/" or "": node is then the root,
  // which can't become a file or link.
  if (node->kind != kind) throw std::invalid_argument("not a new entry: " + path);
  return node;
}

void MemoryEnv::addDir(const std::string& path) { make(path, EntryKind::kDirectory); }

void MemoryEnv::addFile(const std::string& path, std::string content) {
  Node* node = make(path, EntryKind::kOther);
  // make has released the mutex by the time it returns, so it can be taken again here.
  std::lock_guard<std::mutex> lock(mutex_);
  node->data = std::move(content);
}

void MemoryEnv::addLink(const std::string& path, std::string target) {
  Node* node = make(path, EntryKind::kLink);
  std::lock_guard<std::mutex> lock(mutex_);
  node->data = std::move(target);
}

// Each string picks its kind by its form: "src/l -> ../lib" is a link, "src/" a directory and
// "src/a.js" a file. The arrow is tested first, so a link's target may end in a separator. Missing
// parents are created, but an empty string throws.
void MemoryEnv::add(const std::vector<std::string>& entries) {
  for (const std::string& entry : entries) {
    const std::size_t arrow = entry.find(" -> ");
    if (arrow != std::string::npos) {
      // The arrow with its spaces is four characters: in "src/l -> ../lib" it is found at 5 and
      // the target starts at 9.
      addLink(entry.substr(0, arrow), entry.substr(arrow + 4));
    } else if (!entry.empty() && isSeparator(entry.back())) {
      addDir(entry);
    } else {
      addFile(entry);
    }
  }
}

void MemoryEnv::setListsKinds(bool listsKinds) {
  std::lock_guard<std::mutex> lock(mutex_);
  listsKinds_ = listsKinds;
}

void MemoryEnv::failStatus(const std::string& path, int err) {
  std::lock_guard<std::mutex> lock(mutex_);
  int lookUpErr = 0;
  // The final link isn't followed, so the error lands on the link itself and not on its target. An
  // err of 0 clears an earlier one.
  Node* node = lookUp(root_.get(), path, false, &lookUpErr);
  if (node == nullptr) throw std::invalid_argument("no entry " + path);
  node->statError = err;
}

void MemoryEnv::setIgnoresCase(bool ignoresCase) {
  std::lock_guard<std::mutex> lock(mutex_);
  ignoresCase_ = ignoresCase;
}

// Follows links and marks the directory itself. It can still be opened and queried for status;
// only readNames fails.
void MemoryEnv::failListing(const std::string& path) {
  std::lock_guard<std::mutex> lock(mutex_);
  int err = 0;
  Node* node = lookUp(root_.get(), path, true, &err);
  if (node == nullptr || node->kind != EntryKind::kDirectory) {
    throw std::invalid_argument("no directory " + path);
  }
  node->listingFails = true;
}

// Enforced by open on later calls; handles already open stay usable even above the new limit.
void MemoryEnv::limitOpenDirs(std::size_t limit) {
  std::lock_guard<std::mutex> lock(mutex_);
  openLimit_ = limit;
}

void MemoryEnv::setShowsLinksAsTargets(bool showsTargets) {
  std::lock_guard<std::mutex> lock(mutex_);
  showsLinkTargets_ = showsTargets;
}

// Changes only the number that maxOpenDirs reports, with 0 going back to Env's own; open doesn't
// enforce it.
void MemoryEnv::setMaxOpenDirs(std::size_t max) {
  std::lock_guard<std::mutex> lock(mutex_);
  maxOpenDirs_ = max;
}

std::size_t MemoryEnv::maxOpenDirs() {
  std::lock_guard<std::mutex> lock(mutex_);
  return maxOpenDirs_ != 0 ? maxOpenDirs_ : Env::maxOpenDirs();
}

std::string MemoryEnv::errorOutput() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return errors_;
}

std::size_t MemoryEnv::openDirs() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return handles_.size();
}

std::size_t MemoryEnv::peakOpenDirs() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return peakOpen_;
}

std::size_t MemoryEnv::listings() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return listings_;
}

// Gives null for a handle that was closed or never issued, which callers turn into a failure.
MemoryEnv::Node* MemoryEnv::dirOf(Dir dir) const {
  if (dir == kWorkingDir) return root_.get();
  auto it = handles_.find(dir.handle);
  return it == handles_.end() ? nullptr : it->second;
}

Dir MemoryEnv::open(Node* node) {
  // The true flag sets this refusal apart from the plain Dir() that openDir returns for a missing
  // or unsuitable entry.
  if (handles_.size() >= openLimit_) return Dir{-1, true};
  // Numbers are not reused, so a closed handle can't come to mean a directory opened later.
  const std::intptr_t handle = nextHandle_++;
  handles_.emplace(handle, node);
  peakOpen_ = std::max(peakOpen_, handles_.size());
  return Dir{handle};
}

Dir MemoryEnv::openDir(Dir at, const char* name, bool followLink) {
  std::lock_guard<std::mutex> lock(mutex_);
  Node* from = dirOf(at);
  // The length limit applies only to names given from the working directory; a name below an open
  // handle is exempt, so deep trees can be walked step by step.
  if (from == nullptr || (at == kWorkingDir && std::strlen(name) >= kMaxWholePath)) return Dir();
  int err = 0;
  Node* node = lookUp(from, name, followLink, &err);
  // With followLink false a link to a directory stays a link here and is refused.
  if (node == nullptr || node->kind != EntryKind::kDirectory) return Dir();
  return open(node);
}

void MemoryEnv::closeDir(Dir dir) {
  std::lock_guard<std::mutex> lock(mutex_);
  handles_.erase(dir.handle);
}

bool MemoryEnv::readNames(Dir dir, NameList* names) {
  std::lock_guard<std::mutex> lock(mutex_);
  Node* node = dirOf(dir);
  if (node == nullptr || node->listingFails) return false;
  for (const auto& entry : node->entries) {
    EntryKind kind = entry->kind;
    if (kind == EntryKind::kLink && showsLinkTargets_) {
      int err = 0;
      const Node* target = lookUp(node, entry->name, true, &err);
      if (target == nullptr) continue;
      kind = target->kind;
    }
    names->add(entry->name, listsKinds_ ? kind : EntryKind::kUnknown);
  }
  ++listings_;
  return true;
}

bool MemoryEnv::statAt(Dir dir, const char* name, bool followLink, FileStatus* status) {
  std::lock_guard<std::mutex> lock(mutex_);
  Node* from = dirOf(dir);
  int err = 0;
  Node* node = from == nullptr ? nullptr : statNode(from, name, followLink, &err);
  if (node == nullptr) return false;
  *status = node->status();
  return true;
}

// Reads the id straight from the open node, so a statError set by failStatus doesn't affect it.
bool MemoryEnv::identify(Dir dir, FileId* id) {
  std::lock_guard<std::mutex> lock(mutex_);
  Node* node = dirOf(dir);
  if (node == nullptr) return false;
  *id = node->status().id;
  return true;
}

Result<FileStatus> MemoryEnv::statPath(const std::string& path, bool followLinks) {
  std::lock_guard<std::mutex> lock(mutex_);
  // A path of exactly kMaxWholePath bytes is already too long.
  if (path.size() >= kMaxWholePath) return hostFailure("stat", path, ENAMETOOLONG);
  int err = 0;
  Node* node = statNode(root_.get(), path, followLinks, &err);
  if (node == nullptr) return hostFailure("stat", path, err);
  return node->status();
}

Result<std::string> MemoryEnv::readFile(const std::string& path) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (path.size() >= kMaxWholePath) return hostFailure("open", path, ENAMETOOLONG);
  int err = 0;
  Node* node = lookUp(root_.get(), path, true, &err);
  if (node == nullptr) return hostFailure("open", path, err);
  // As on POSIX hosts, a directory opens but can't be read.
  if (node->kind == EntryKind::kDirectory) return hostFailure("read", path, EISDIR);
  return node->data;
}

Status MemoryEnv::createNewFile(const std::string& path, std::string_view bytes) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (path.size() >= kMaxWholePath) return hostFailure("create", path, ENAMETOOLONG);
    int err = 0;
    if (lookUp(root_.get(), path, false, &err) != nullptr) return fileExists(path);
    if (err != ENOENT) return hostFailure("create", path, err);
  }
  addFile(path, std::string(bytes));
  return Status();
}

void MemoryEnv::setProgram(const std::string& name, ProgramOutput output) {
  std::lock_guard<std::mutex> lock(mutex_);
  programs_[name] = std::move(output);
}

std::vector<std::vector<std::string>> MemoryEnv::programRuns() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return programRuns_;
}

void MemoryEnv::setSilentProgram(const std::string& name) {
  std::lock_guard<std::mutex> lock(mutex_);
  silentPrograms_.insert(name);
}

Result<ProgramOutput> MemoryEnv::runProgram(const std::vector<std::string>& argv,
                                            const std::vector<std::string>&,
                                            std::chrono::milliseconds timeLimit) {
  std::lock_guard<std::mutex> lock(mutex_);
  programRuns_.push_back(argv);
  const std::string name = argv.empty() ? std::string() : argv[0];
  if (silentPrograms_.count(name) != 0) return noAnswer(name, timeLimit);
  // "NAME ARG" answers the runs of NAME that hold the argument ARG.
  for (std::size_t i = 1; i < argv.size(); ++i) {
    const auto found = programs_.find(name + " " + argv[i]);
    if (found != programs_.end()) return found->second;
  }
  const auto found = programs_.find(name);
  if (found == programs_.end()) return hostFailure("run", name, ENOENT);
  return found->second;
}

void MemoryEnv::writeError(std::string_view line) {
  std::lock_guard<std::mutex> lock(mutex_);
  errors_.append(line);
}

// Ignores its argument and gives a fixed time, 2001/02/03 04:05:06, so log stamps can be compared
// exactly. Months and days of the year count from 0: month 1 is February, and 31 + 2 makes day 33.
std::tm MemoryEnv::localTime(std::time_t) {
  std::tm time{};
  time.tm_year = 2001 - 1900;
  time.tm_mon = 1;
  time.tm_mday = 3;
  time.tm_hour = 4;
  time.tm_min = 5;
  time.tm_sec = 6;
  time.tm_wday = 6;
  time.tm_yday = 33;
  return time;
}

std::time_t MemoryEnv::now() {
  std::lock_guard<std::mutex> lock(mutex_);
  return now_;
}

unsigned MemoryEnv::coreCount() {
  std::lock_guard<std::mutex> lock(mutex_);
  return cores_;
}

void MemoryEnv::setNow(std::time_t now) {
  std::lock_guard<std::mutex> lock(mutex_);
  now_ = now;
}

void MemoryEnv::setCoreCount(unsigned cores) {
  std::lock_guard<std::mutex> lock(mutex_);
  cores_ = cores;
}

std::vector<std::string> addRandomTree(MemoryEnv& env, std::mt19937& rng,
                                       const std::vector<std::string>& names,
                                       const std::vector<std::string>& targets, int maxChildren,
                                       int filesBelow) {
  auto pick = [&rng](const std::vector<std::string>& from) {
    return from[std::uniform_int_distribution<std::size_t>(0, from.size() - 1)(rng)];
  };
  std::vector<std::string> entries;
  std::vector<std::string> dirs = {""};
  std::unordered_set<std::string> taken;
  for (std::size_t i = 0; i < dirs.size() && entries.size() < 40; ++i) {
    const int children = std::uniform_int_distribution<int>(0, maxChildren)(rng);
    for (int k = 0; k < children; ++k) {
      const std::string path = dirs[i] + pick(names);
      if (!taken.insert(path).second) continue;
      const int kind = std::uniform_int_distribution<int>(0, 99)(rng);
      if (kind < 45 && std::count(path.begin(), path.end(), '/') < 4) {
        entries.push_back(path + "/");
        dirs.push_back(path + "/");
      } else if (kind < filesBelow) {
        entries.push_back(path);
      } else {
        entries.push_back(path + " -> " + pick(targets));
      }
      env.add({entries.back()});
    }
  }
  return entries;
}

}  // namespace quorvel
