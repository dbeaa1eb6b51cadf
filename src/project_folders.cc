#include "project_folders.h"

#include <algorithm>
#include <iterator>
#include <utility>

namespace quorvel {
namespace {

constexpr std::string_view kVersionControlNames[] = {".git",   ".hg", ".svn",   ".bzr",
                                                     "_darcs", "CVS", ".pijul", ".jj"};

constexpr std::string_view kToolFolders[] = {"node_modules",  "bower_components",
                                             "jspm_packages", ".pnpm-store",
                                             ".yarn",         "vendor",
                                             "_vendor",       "third_party",
                                             "third-party",   "thirdparty",
                                             "3rdparty",      "__pycache__",
                                             ".venv",         "venv",
                                             ".tox",          ".nox",
                                             ".eggs",         ".mypy_cache",
                                             ".pytest_cache", ".ruff_cache",
                                             ".hypothesis",   ".gradle",
                                             ".next",         ".nuxt",
                                             ".svelte-kit",   ".parcel-cache",
                                             ".turbo",        ".angular",
                                             ".dart_tool",    ".nyc_output",
                                             ".terraform",    ".sass-cache",
                                             ".stack-work",   "dist-newstyle",
                                             ".bundle",       ".cache"};

constexpr std::string_view kOutputFolders[] = {"build",    "dist",    "target", "out",
                                               "coverage", "htmlcov", "_build"};

template <std::size_t N>
bool isOneOf(std::string_view name, const std::string_view (&names)[N]) {
  return std::find(std::begin(names), std::end(names), name) != std::end(names);
}

}  // namespace

bool isVersionControlName(std::string_view name) { return isOneOf(name, kVersionControlNames); }

bool isToolFolder(std::string_view name) {
  return isOneOf(name, kToolFolders) || name.ends_with(".egg-info");
}

bool isOutputFolder(std::string_view name) { return isOneOf(name, kOutputFolders); }

namespace {

// Of the tool folders, those where projects may keep code of their own or
// copies that they edit.
constexpr std::string_view kKeptByHand[] = {
    "vendor", "_vendor", "third_party", "third-party", "thirdparty", "3rdparty",
    ".yarn",  "venv",    ".cache",      ".terraform",  ".bundle"};

constexpr std::pair<std::string_view, std::string_view> kBesideManifest[] = {
    {"target", "Cargo.toml"}, {"vendor", "composer.json"}};

}  // namespace

DependencyFolder isDependencyFolder(std::string_view name) {
  for (const auto& [folder, manifest] : kBesideManifest) {
    if (name == folder) return DependencyFolder::kBesideItsManifest;
  }
  if (!isToolFolder(name) || isOneOf(name, kKeptByHand)) return DependencyFolder::kNone;
  return DependencyFolder::kAnywhere;
}

std::string_view dependencyManifest(std::string_view name) {
  for (const auto& [folder, manifest] : kBesideManifest) {
    if (name == folder) return manifest;
  }
  return {};
}

}  // namespace quorvel
