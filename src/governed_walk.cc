// The run of a governed walk with the glob keys matched during it or
// expanded before it.
#include "governed_walk.h"

#include <memory>

namespace quorvel {

Status walkGoverned(const Config& config, Index& index, const IgnoreIndex& ignoreIndex,
                    const UnjudgedDirs& unjudged, Env& env, bool duringWalk,
                    const std::function<Status(GlobWalk*)>& walk,
                    const std::function<void()>& restart, GlobRoute* route) {
  *route = GlobRoute();
  const PassOver passOver = [&unjudged](std::string_view path) { return unjudged.skips(path); };
  const PassOver passOverRuleless = [&unjudged](std::string_view path) {
    return unjudged.skipsRuleless(path);
  };
  if (duringWalk) {
    auto globWalk = std::make_unique<GlobWalk>(index, ignoreIndex, env, passOver, passOverRuleless);
    if (globWalk->matchesDuringWalk()) {
      Status s = walk(globWalk.get());
      if (globWalk->finish(s) == GlobFallback::kNone) {
        route->matchedDuringWalk = true;
        return s;
      }
      // The run starts again the plain way, from nothing recorded.
      restart();
    }
    route->fallback = globWalk->fallback();
  }
  if (Status s = config.globIndex(index, env, passOver, passOverRuleless); !s.ok()) return s;
  return walk(nullptr);
}

}  // namespace quorvel
