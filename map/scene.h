// What the map shows, read from a run directory: the shared block (fix,
// course, target), the track log, and the route and alerts state files
// when navsys keeps them.
#ifndef NAVMAP_SCENE_H
#define NAVMAP_SCENE_H

#include "alerts_state.h"
#include "mercator.h"
#include "route_state.h"

#include "shm_gps.h"

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace navmap {

struct Scene {
  bool block = false;  // the shared block was there
  std::optional<LatLon> vehicle;
  double course = 0;  // degrees clockwise from north
  std::optional<LatLon> target;
  std::vector<LatLon> track;
  std::optional<route::RouteState> route;
  std::optional<AlertsState> alerts;
  // Seconds since the last new fix, once that counts as a stale fix.
  std::optional<double> stale_for;
  // What could not be read, a line each ("RUN_DIR/route.state:2: ...").
  std::vector<std::string> problems;
};

// A fix unchanged this long is stale.
constexpr double stale_after = 5;

// The run directory as the map watches it. Attaches the block read only
// once it is there; never writes anything.
class RunWatch {
 public:
  // `keeper` is the keeper's file in `run_dir`, whose key the block has;
  // the track log is read from line `from_line` on (this run's lines).
  RunWatch(const std::string& run_dir, long from_line, const std::string& keeper = SHM_KEY_PATH);
  Scene look();

 private:
  std::string dir_, keeper_;
  long from_line_;
  const SHM_PARAM* block_ = nullptr;
  std::optional<SHM_VIEW> last_fix_;
  std::chrono::steady_clock::time_point changed_ = std::chrono::steady_clock::now();
};

// The seconds since an ISO-8601 UTC time; nothing when it is not one.
std::optional<double> secondsSince(const std::string& iso_utc);

}  // namespace navmap

#endif
