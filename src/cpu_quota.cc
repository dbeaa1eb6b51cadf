// The quotas of processor time of Linux's control groups, from the texts
// of /proc/self/cgroup, /proc/self/mountinfo and the groups' own files.
#include "cpu_quota.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <vector>

#include "os.h"

namespace quorvel {
namespace {

bool hasWord(std::string_view list, std::string_view word) {
  const std::vector<std::string_view> words = splitAt(list, ',');
  return std::find(words.begin(), words.end(), word) != words.end();
}

std::string_view trimmed(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

// The number that is the whole of `text` (no sign), or nothing.
std::optional<std::uint64_t> number(std::string_view text) {
  std::uint64_t value = 0;
  const char* end = text.data() + text.size();
  const auto got = std::from_chars(text.data(), end, value);
  if (got.ec != std::errc() || got.ptr != end) return std::nullopt;
  return value;
}

// A path as mountinfo writes it: a blank, tab, line end or backslash in
// it is a backslash and three octal digits.
std::string unescaped(std::string_view field) {
  std::string path;
  for (std::size_t i = 0; i < field.size(); ++i) {
    const auto octal = [&](std::size_t at) { return field[at] >= '0' && field[at] <= '7'; };
    if (field[i] == '\\' && field.size() - i >= 4 && octal(i + 1) && octal(i + 2) && octal(i + 3)) {
      path.push_back(static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 +
                                       (field[i + 3] - '0')));
      i += 3;
    } else {
      path.push_back(field[i]);
    }
  }
  return path;
}

// The directories of the group `group` (its path from the root of its
// hierarchy) and of each group above it, up to the root of the first mount
// of `type` ("cgroup2", or "cgroup" with `controller` among its options)
// that holds it, the mount's own directory first. Empty when no mount
// holds it, or the paths are not what the kernel writes.
std::vector<std::string> groupDirs(std::string_view mountinfo, std::string_view type,
                                   std::string_view controller, std::string_view group) {
  if (group.empty() || group.front() != '/') return {};
  for (std::string_view line : splitAt(mountinfo, '\n')) {
    // ID, parent, device, root, mount point, options, optional fields,
    // "-", type, source, options of the file system.
    const std::vector<std::string_view> fields = splitAt(line, ' ');
    std::size_t dash = 6;
    while (dash < fields.size() && fields[dash] != "-") ++dash;
    if (dash + 3 >= fields.size() || fields[dash + 1] != type) continue;
    if (!controller.empty() && !hasWord(fields[dash + 3], controller)) continue;
    std::string root = unescaped(fields[3]);
    std::string dir = unescaped(fields[4]);
    if (root.empty() || root.front() != '/' || dir.empty() || dir.front() != '/') continue;
    if (root.back() == '/') root.pop_back();
    if (dir.back() == '/') dir.pop_back();
    if (group.compare(0, root.size(), root) != 0 ||
        (group.size() > root.size() && group[root.size()] != '/')) {
      continue;
    }
    std::vector<std::string> dirs = {dir};
    for (std::string_view name : splitAt(group.substr(root.size()), '/')) {
      if (name.empty()) continue;
      if (name == "." || name == "..") return {};
      dir.push_back('/');
      dir.append(name);
      dirs.push_back(dir);
    }
    return dirs;
  }
  return {};
}

// The processors that the quota of a `cpu.max` pays for, 0 for none.
unsigned cpuMaxCores(const std::optional<std::string>& text) {
  if (!text) return 0;
  const std::vector<std::string_view> fields = splitAt(trimmed(*text), ' ');
  if (fields.size() != 2) return 0;
  const std::optional<std::uint64_t> quota = number(fields[0]);
  const std::optional<std::uint64_t> period = number(fields[1]);
  return quota && period ? coresForQuota(*quota, *period) : 0;
}

// The same of a `cpu.cfs_quota_us` and its `cpu.cfs_period_us`.
unsigned cfsCores(const std::optional<std::string>& quotaText,
                  const std::optional<std::string>& periodText) {
  if (!quotaText || !periodText) return 0;
  const std::optional<std::uint64_t> quota = number(trimmed(*quotaText));
  const std::optional<std::uint64_t> period = number(trimmed(*periodText));
  return quota && period ? coresForQuota(*quota, *period) : 0;
}

}  // namespace

unsigned coresForQuota(std::uint64_t quota, std::uint64_t period) {
  if (quota == 0 || period == 0) return 0;
  const std::uint64_t whole = quota / period + (quota % period != 0 ? 1 : 0);
  return static_cast<unsigned>(std::min<std::uint64_t>(whole, UINT_MAX));
}

unsigned leastLimit(unsigned a, unsigned b) { return a == 0 || (b != 0 && b < a) ? b : a; }

unsigned cgroupCoreLimit(std::string_view cgroup, std::string_view mountinfo,
                         const ReadHostFile& read) {
  unsigned least = 0;
  const auto take = [&least](unsigned cores) { least = leastLimit(least, cores); };
  for (std::string_view line : splitAt(cgroup, '\n')) {
    // "ID:controllers:path"; cgroup v2's line is "0::path".
    const std::size_t first = line.find(':');
    const std::size_t second = first == std::string_view::npos ? first : line.find(':', first + 1);
    if (second == std::string_view::npos) continue;
    const std::string_view controllers = line.substr(first + 1, second - first - 1);
    const std::string_view group = line.substr(second + 1);
    if (line.substr(0, first) == "0" && controllers.empty()) {
      for (const std::string& dir : groupDirs(mountinfo, "cgroup2", "", group)) {
        take(cpuMaxCores(read(dir + "/cpu.max")));
      }
    } else if (hasWord(controllers, "cpu")) {
      for (const std::string& dir : groupDirs(mountinfo, "cgroup", "cpu", group)) {
        take(cfsCores(read(dir + "/cpu.cfs_quota_us"), read(dir + "/cpu.cfs_period_us")));
      }
    }
  }
  return least;
}

}  // namespace quorvel
