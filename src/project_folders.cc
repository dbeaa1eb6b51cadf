#include "project_folders.h"

#include <algorithm>
#include <iterator>

namespace quorvel {
namespace {

constexpr std::string_view kVersionControlNames[] = {".git",   ".hg", ".svn",   ".bzr",
                                                     "_darcs", "CVS", ".pijul", ".jj"};

// The folders of each ecosystem, as its maintainers leave them out.
constexpr std::string_view kNodeMarkers[] = {"package.json"};
constexpr std::string_view kNodeFolders[] = {"node_modules", ".pnpm-store", ".next",
                                             ".nuxt",        ".turbo",      ".parcel-cache"};
constexpr std::string_view kNodeFoldersFound[] = {".svelte-kit", ".angular", ".expo", ".docusaurus",
                                                  ".nyc_output"};
constexpr std::string_view kPythonMarkers[] = {"pyproject.toml",    "setup.py", "setup.cfg",
                                               "requirements*.txt", "Pipfile",  "tox.ini"};
constexpr std::string_view kPythonFolders[] = {"__pycache__", ".venv",       ".tox",
                                               "*.egg-info",  ".mypy_cache", ".pytest_cache"};
constexpr std::string_view kPythonFoldersFound[] = {".nox", ".eggs", ".ruff_cache", ".hypothesis",
                                                    ".pytype"};
constexpr std::string_view kGradleMarkers[] = {"build.gradle", "build.gradle.kts",
                                               "settings.gradle", "settings.gradle.kts"};
constexpr std::string_view kGradleFolders[] = {".gradle"};
constexpr std::string_view kGradleBuild[] = {"build"};
// What builds a Python package makes beside the file that describes it.
constexpr std::string_view kPythonPackageMarkers[] = {"pyproject.toml", "setup.py", "setup.cfg"};
constexpr std::string_view kPythonPackageBuild[] = {"build", "dist"};
// What the documentation builder of Python projects makes beside its
// configuration.
constexpr std::string_view kSphinxMarkers[] = {"conf.py"};
constexpr std::string_view kSphinxBuild[] = {"_build"};
constexpr std::string_view kCargoMarkers[] = {"Cargo.toml"};
constexpr std::string_view kMavenMarkers[] = {"pom.xml"};
constexpr std::string_view kTarget[] = {"target"};
constexpr std::string_view kComposerMarkers[] = {"composer.json"};
constexpr std::string_view kGoMarkers[] = {"go.mod"};
constexpr std::string_view kVendor[] = {"vendor"};
constexpr std::string_view kRubyMarkers[] = {"Gemfile"};
constexpr std::string_view kRubyFolders[] = {".bundle"};
constexpr std::string_view kDartMarkers[] = {"pubspec.yaml"};
constexpr std::string_view kDartFolders[] = {".dart_tool"};
constexpr std::string_view kStackMarkers[] = {"stack.yaml"};
constexpr std::string_view kStackFolders[] = {".stack-work"};
constexpr std::string_view kCabalMarkers[] = {"cabal.project"};
constexpr std::string_view kCabalFolders[] = {"dist-newstyle"};

constexpr Ecosystem kEcosystems[] = {
    {kNodeMarkers, kNodeFolders, kNodeFoldersFound, {}},
    {kPythonMarkers, kPythonFolders, kPythonFoldersFound, {}},
    {kPythonPackageMarkers, {}, {}, {}, kPythonPackageBuild},
    {kSphinxMarkers, {}, {}, {}, kSphinxBuild},
    {kGradleMarkers, kGradleFolders, {}, {}, kGradleBuild},
    {kCargoMarkers, {}, {}, kTarget},
    {kMavenMarkers, {}, {}, kTarget},
    {kComposerMarkers, {}, {}, kVendor},
    {kGoMarkers, {}, {}, kVendor},
    {kRubyMarkers, kRubyFolders, {}, {}},
    {kDartMarkers, kDartFolders, {}, {}},
    {kStackMarkers, kStackFolders, {}, {}},
    {kCabalMarkers, kCabalFolders, {}, {}},
};

// Tool folders beyond those of the ecosystems, wherever they stand.
constexpr std::string_view kOtherToolFolders[] = {
    "bower_components", "jspm_packages", ".yarn",      "vendor",   "_vendor",
    "third_party",      "third-party",   "thirdparty", "3rdparty", "venv",
    ".terraform",       ".sass-cache",   ".cache"};

constexpr std::string_view kOutputFolders[] = {"build",    "dist",    "target", "out",
                                               "coverage", "htmlcov", "_build"};

// N is deduced from the array, so a list can grow without a count to update; the scan is linear.
template <std::size_t N>
bool isOneOf(std::string_view name, const std::string_view (&names)[N]) {
  return std::find(std::begin(names), std::end(names), name) != std::end(names);
}

}  // namespace

bool isVersionControlName(std::string_view name) { return isOneOf(name, kVersionControlNames); }

bool isToolFolder(std::string_view name) {
  if (isOneOf(name, kOtherToolFolders)) return true;
  for (const Ecosystem& ecosystem : kEcosystems) {
    for (const auto* folders : {&ecosystem.anywhere, &ecosystem.anywhereFound}) {
      for (std::string_view folder : *folders) {
        if (matchesFolderName(folder, name)) return true;
      }
    }
  }
  return false;
}

bool isOutputFolder(std::string_view name) { return isOneOf(name, kOutputFolders); }

std::span<const Ecosystem> ecosystems() { return kEcosystems; }

bool matchesFolderName(std::string_view pattern, std::string_view name) {
  const std::size_t star = pattern.find('*');
  if (star == std::string_view::npos) return pattern == name;
  const std::string_view before = pattern.substr(0, star);
  const std::string_view after = pattern.substr(star + 1);
  return name.size() >= before.size() + after.size() && name.starts_with(before) &&
         name.ends_with(after);
}

}  // namespace quorvel
