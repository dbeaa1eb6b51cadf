// Makes the benchmark tree: a deterministic synthetic project of about
// `--entries` files, directories and links below ROOT (default 200000), shaped
// like a large front-end repository: packages with components, hooks,
// utilities and styles nested a few levels deep, a wide icon directory, a
// deep fixture chain, documentation, scripts, dot-files, names with
// multi-part extensions, symbolic links (to files, to directories, dangling)
// and names that break their rules, N in a thousand with `--bad N` (default
// 10). With `--vendor N` it also makes vendor/ with N entries, which
// bench/quorvel.yml ignores.
//
//   quorvel_make_tree ROOT [--entries N] [--vendor N] [--bad N]
//
// The same arguments always give the same tree.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr const char* kWords[] = {
    "account", "action",  "alert",  "api",    "app",     "auth",    "avatar", "badge",  "banner",
    "board",   "button",  "cache",  "card",   "cart",    "chart",   "chat",   "client", "color",
    "config",  "context", "core",   "data",   "date",    "dialog",  "editor", "event",  "feed",
    "field",   "file",    "filter", "form",   "grid",    "header",  "helper", "icon",   "image",
    "input",   "item",    "layout", "link",   "list",    "loader",  "login",  "map",    "media",
    "menu",    "message", "modal",  "nav",    "node",    "order",   "page",   "panel",  "parser",
    "photo",   "picker",  "player", "post",   "price",   "profile", "query",  "queue",  "rating",
    "report",  "route",   "search", "select", "session", "setting", "shop",   "slider", "store",
    "stream",  "style",   "tab",    "table",  "tag",     "theme",   "timer",  "toast",  "token",
    "tool",    "tree",    "upload", "user",   "video",   "view",    "widget",
};
constexpr std::size_t kWordCount = sizeof kWords / sizeof kWords[0];

enum class Case { kKebab, kCamel, kPascal, kSnake, kLower };

class Maker {
 public:
  Maker(std::uint64_t seed, std::size_t badPerMille) : badPerMille_(badPerMille), state_(seed) {}

  std::size_t made() const { return made_; }

  std::uint64_t next() {
    // splitmix64: small, fast and the same on every host.
    std::uint64_t z = (state_ += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
  }
  std::size_t below(std::size_t n) { return static_cast<std::size_t>(next() % n); }
  std::size_t between(std::size_t lo, std::size_t hi) { return lo + below(hi - lo + 1); }
  bool chance(unsigned percent) { return below(1000) < percent * 10; }

  // A name of `words` words in the case `c`; `badPerMille` in a thousand
  // are spoiled so that they break the rules meant for them. The same
  // numbers are drawn whatever that share, so that only the spoiled names
  // tell trees of different shares apart.
  std::string name(Case c, std::size_t words) {
    std::string out;
    for (std::size_t i = 0; i < words; ++i) {
      std::string word = kWords[below(kWordCount)];
      if (i > 0 && c == Case::kKebab) out += '-';
      if (i > 0 && c == Case::kSnake) out += '_';
      if (c == Case::kPascal || (c == Case::kCamel && i > 0)) word[0] = word[0] - 'a' + 'A';
      out += word;
    }
    const bool spoil = below(1000) < badPerMille_;
    const std::size_t how = below(4);
    if (spoil) {
      switch (how) {
        case 0:
          out += " copy";
          break;
        case 1:
          out[0] = out[0] >= 'a' ? out[0] - 'a' + 'A' : out[0] - 'A' + 'a';
          break;
        case 2:
          out += "_Old";
          break;
        default:
          out.insert(0, "X-");
          break;
      }
    }
    return out;
  }

  void dir(const std::string& path) {
    if (::mkdir(path.c_str(), 0755) == 0) {
      ++made_;
    } else if (errno != EEXIST) {
      die("mkdir", path);
    }
  }
  void file(const std::string& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd >= 0) {
      ::close(fd);
      ++made_;
    } else if (errno != EEXIST) {
      die("create", path);
    }
  }
  void link(const std::string& target, const std::string& path) {
    if (::symlink(target.c_str(), path.c_str()) == 0) {
      ++made_;
    } else if (errno != EEXIST) {
      die("symlink", path);
    }
  }

 private:
  [[noreturn]] static void die(const char* what, const std::string& path) {
    std::fprintf(stderr, "%s %s: %s\n", what, path.c_str(), std::strerror(errno));
    std::exit(2);
  }

  const std::size_t badPerMille_;
  std::uint64_t state_;
  std::size_t made_ = 0;
};

// One front-end package: components, hooks, utilities, styles, tests and,
// while `depth` allows, nested feature packages.
void makePackage(Maker& m, const std::string& path, int depth, std::size_t budgetEnd) {
  m.dir(path);
  m.file(path + "/index.ts");
  if (m.chance(30)) m.file(path + "/README.md");
  if (m.chance(20)) m.file(path + "/package.json");

  const std::string components = path + "/components";
  m.dir(components);
  for (std::size_t i = 0, n = m.between(4, 24); i < n; ++i) {
    const std::string name = m.name(Case::kPascal, m.between(1, 3));
    if (m.chance(25)) {
      // A component in a folder of its own.
      const std::string folder = components + "/" + name;
      m.dir(folder);
      m.file(folder + "/index.ts");
      m.file(folder + "/" + name + ".tsx");
      m.file(folder + "/" + name + ".stories.tsx");
      if (m.chance(60)) m.file(folder + "/" + name + ".test.tsx");
      if (m.chance(40)) m.file(folder + "/" + name + ".module.css");
      continue;
    }
    m.file(components + "/" + name + ".tsx");
    if (m.chance(50)) m.file(components + "/" + name + ".test.tsx");
    if (m.chance(30)) m.file(components + "/" + name + ".module.css");
  }

  const std::string hooks = path + "/hooks";
  m.dir(hooks);
  for (std::size_t i = 0, n = m.between(2, 8); i < n; ++i) {
    m.file(hooks + "/use" + m.name(Case::kPascal, m.between(1, 2)) + ".ts");
  }

  const std::string utils = path + "/utils";
  m.dir(utils);
  for (std::size_t i = 0, n = m.between(3, 16); i < n; ++i) {
    const std::string name = m.name(Case::kCamel, m.between(1, 3));
    m.file(utils + "/" + name + ".ts");
    if (m.chance(40)) m.file(utils + "/" + name + ".test.ts");
    if (m.chance(10)) m.file(utils + "/" + name + ".d.ts");
  }
  if (m.chance(30)) {
    const std::string tests = path + "/__tests__";
    m.dir(tests);
    for (std::size_t i = 0, n = m.between(2, 6); i < n; ++i) {
      m.file(tests + "/" + m.name(Case::kCamel, 2) + ".test.ts");
    }
  }
  const std::string styles = path + "/styles";
  m.dir(styles);
  for (std::size_t i = 0, n = m.between(1, 6); i < n; ++i) {
    m.file(styles + "/" + m.name(Case::kKebab, m.between(1, 2)) + ".scss");
  }
  if (m.chance(5)) m.link("index.ts", path + "/main.ts");
  if (m.chance(5)) m.link("components", path + "/widgets");
  if (m.chance(2)) m.link("gone.ts", path + "/dangling.ts");

  if (depth > 0) {
    const std::string features = path + "/features";
    m.dir(features);
    for (std::size_t i = 0, n = m.between(1, 4); i < n && m.made() < budgetEnd; ++i) {
      makePackage(m, features + "/" + m.name(Case::kKebab, m.between(1, 2)), depth - 1, budgetEnd);
    }
  }
}

void makeProject(Maker& m, const std::string& root, std::size_t entries) {
  for (const char* name : {"/README.md", "/CHANGELOG.md", "/package.json", "/tsconfig.json",
                           "/.eslintrc", "/.gitignore", "/.editorconfig", "/Makefile"}) {
    m.file(root + name);
  }
  m.dir(root + "/scripts");
  for (std::size_t i = 0; i < 40; ++i) {
    m.file(root + "/scripts/" + m.name(Case::kKebab, 2) + ".sh");
    m.file(root + "/scripts/" + m.name(Case::kSnake, 2) + ".py");
  }
  m.dir(root + "/docs");
  m.dir(root + "/docs/images");
  for (std::size_t i = 0; i < 300; ++i) {
    m.file(root + "/docs/" + m.name(Case::kKebab, m.between(1, 3)) + ".md");
    m.file(root + "/docs/images/" + m.name(Case::kKebab, 2) + ".png");
  }
  // One wide directory.
  m.dir(root + "/assets");
  m.dir(root + "/assets/icons");
  const std::size_t icons = entries / 20;
  for (std::size_t i = 0; i < icons; ++i) {
    m.file(root + "/assets/icons/" + m.name(Case::kKebab, 2) + "-" + std::to_string(i) + ".svg");
  }
  // One deep chain.
  std::string deep = root + "/test";
  m.dir(deep);
  deep += "/fixtures";
  m.dir(deep);
  for (int level = 0; level < 64; ++level) {
    deep += "/level-" + std::to_string(level);
    m.dir(deep);
    m.file(deep + "/" + m.name(Case::kCamel, 2) + ".test.ts");
    m.file(deep + "/" + m.name(Case::kKebab, 2) + ".json");
  }
  m.dir(root + "/src");
  for (std::size_t i = 0; m.made() < entries; ++i) {
    makePackage(m, root + "/src/" + m.name(Case::kKebab, m.between(1, 2)) + "-" + std::to_string(i),
                static_cast<int>(m.below(4)), entries);
  }
}

// Installed packages, as a package manager lays them out: many small
// folders of plain JavaScript.
void makeVendor(Maker& m, const std::string& root, std::size_t entries) {
  const std::string vendor = root + "/vendor";
  m.dir(vendor);
  const std::size_t end = m.made() + entries;
  for (std::size_t i = 0; m.made() < end; ++i) {
    const std::string pkg = vendor + "/" + m.name(Case::kKebab, 2) + "-" + std::to_string(i);
    m.dir(pkg);
    m.file(pkg + "/package.json");
    m.file(pkg + "/README.md");
    m.file(pkg + "/LICENSE");
    m.dir(pkg + "/lib");
    for (std::size_t j = 0, n = m.between(4, 30); j < n && m.made() < end; ++j) {
      m.file(pkg + "/lib/" + m.name(Case::kCamel, 2) + (m.chance(30) ? ".min.js" : ".js"));
    }
  }
}

std::size_t count(const char* text) {
  char* end = nullptr;
  const unsigned long long n = std::strtoull(text, &end, 10);
  if (end == text || *end != '\0') {
    std::fprintf(stderr, "not a count: %s\n", text);
    std::exit(2);
  }
  return static_cast<std::size_t>(n);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s ROOT [--entries N] [--vendor N] [--bad N]\n", argv[0]);
    return 2;
  }
  const std::string root = argv[1];
  std::size_t entries = 200000;
  std::size_t vendor = 0;
  std::size_t bad = 10;
  for (int i = 2; i + 1 < argc; i += 2) {
    if (std::string_view(argv[i]) == "--entries") {
      entries = count(argv[i + 1]);
    } else if (std::string_view(argv[i]) == "--vendor") {
      vendor = count(argv[i + 1]);
    } else if (std::string_view(argv[i]) == "--bad") {
      bad = count(argv[i + 1]);
    } else {
      std::fprintf(stderr, "unknown option %s\n", argv[i]);
      return 2;
    }
  }
  Maker maker(20261215, bad);
  maker.dir(root);
  makeProject(maker, root, entries);
  // A separate generator, so that the project is the same with or without
  // the vendor folder.
  Maker vendorMaker(7, bad);
  if (vendor > 0) makeVendor(vendorMaker, root, vendor);
  std::printf("%zu entries\n", maker.made() + vendorMaker.made());
  return 0;
}
