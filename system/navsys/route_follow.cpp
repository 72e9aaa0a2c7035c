/*
 * Steps the target in the shared block through a route and keeps the files that report on it.
 * begin(), called directly or by takeRequest(), enters the first waypoint; look(), given one view
 * of the block after another, judges new fixes, enters the next waypoint on an arrival and ends
 * the route on a foreign target. Both log through tell() and then write route.state and
 * route.reached through save(). readRouteReport() needs no RouteFollower: it rebuilds the progress
 * from those two files alone.
 */
#include "route_follow.h"

#include "route_file.h"
#include "run.h"
#include "run_files.h"

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

namespace navsys {

namespace {

// "2026-12-21T15:43:45.123Z"
std::string utcNow() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  tm parts{};
  gmtime_r(&now.tv_sec, &parts);
  char text[40];
  const std::size_t n = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &parts);
  std::snprintf(text + n, sizeof text - n, ".%03ldZ", now.tv_nsec / 1000000);
  return text;
}

std::string metres(double m) {
  char text[32];
  std::snprintf(text, sizeof text, "%.0f m", m);
  return text;
}

// A file that is not there counts as removed; any other failure is only warned of.
void removeFile(const std::string& path) {
  if (unlink(path.c_str()) != 0 && errno != ENOENT) warn("cannot remove " + path + ": " + std::strerror(errno));
}

}  // namespace

std::string routeStatePath(const std::string& dir) { return dir + "/route.state"; }
std::string routeReachedPath(const std::string& dir) { return dir + "/route.reached"; }
std::string routeRequestPath(const std::string& dir) { return dir + "/route.request"; }
std::string routeRefusedPath(const std::string& dir) { return dir + "/route.refused"; }

std::string routeRequestText(const route::Route& r, double radius_m) {
  char line[64];
  // 17 significant digits bring a double back unchanged when takeRequest() reads it with strtod.
  std::snprintf(line, sizeof line, "radius %.17g\n", radius_m);
  std::string text = line;
  for (const route::Waypoint& w : r) text += route::routeTextLine(w) + "\n";
  return text;
}

RouteFollower::RouteFollower(Run& run, Block& block) : run_(run), block_(block) {
  for (const std::string& path :
       {routeStatePath(run.dir), routeReachedPath(run.dir), routeRequestPath(run.dir), routeRefusedPath(run.dir)})
    removeFile(path);
}

std::string RouteFollower::waypointText(std::size_t index) const {
  std::string text = "waypoint " + std::to_string(index + 1) + " of " + std::to_string(route_.size());
  if (!route_[index].name.empty()) text += " (" + route_[index].name + ")";
  return text;
}

// The block is read first because press() takes its `on` along with the target: the value found
// there is handed back as it was.
void RouteFollower::enter(const route::Waypoint& w) {
  const BlockView now = block_.read();
  const double north = w.north, east = w.east;
  block_.press(now.on, 1, &north, &east);
}

// `r` must hold at least one waypoint, as its front becomes the target. The message about a
// replaced route comes first, while route_ and progress_ still describe the old one. last_fix_ is
// cleared so that the fix already in the block is judged against the new route even if the vehicle
// has not moved.
void RouteFollower::begin(const route::Route& r, double radius_m, const std::string& source) {
  if (following()) tell("a new route replaces the one at " + waypointText(progress_.active));
  route_ = r;
  radius_m_ = radius_m;
  progress_ = {};
  following_ = route::Following::following;
  reached_.clear();
  last_fix_.reset();
  enter(route_.front());
  char radius[32];
  std::snprintf(radius, sizeof radius, "%g m", radius_m);
  tell("route of " + std::to_string(route_.size()) + " waypoints from " + source + ", arrival radius " + radius + ": " +
       waypointText(0) + " is the target");
  save();
}

void RouteFollower::look(const BlockView& view) {
  if (!following() || !block_.attached()) return;
  const route::Waypoint& active = route_[progress_.active];
  // Compared exactly, with no tolerance: the block has to give back the very doubles enter()
  // pressed, or the route ends. The check comes before the fix is looked at, so a foreign target
  // ends the route even without a valid fix.
  if (view.aim_north != active.north || view.aim_east != active.east) {
    following_ = route::Following::ended;
    char target[96];
    std::snprintf(target, sizeof target, "%.7f,%.7f", view.aim_north, view.aim_east);
    tell("route ended at " + waypointText(progress_.active) + ": another target was entered (" + target + ")");
    save();
    return;
  }
  // A fix is new when its position is: the block holds no count of them.
  if (view.state != 'A' || (last_fix_ && last_fix_->first == view.north && last_fix_->second == view.east)) return;
  // Kept before the judging, so that a fix that is no arrival is not judged again at the next
  // look.
  last_fix_ = std::make_pair(view.north, view.east);
  const auto arrival = route::judgeFix(route_, progress_, view.north, view.east, radius_m_);
  if (!arrival) return;
  // Taken once, so that route.reached and the log give the same time for the arrival.
  const std::string time = utcNow();
  char distance[32];
  std::snprintf(distance, sizeof distance, "%.1f", arrival->distance_m);
  // A line reads "2 2026-12-21T15:43:45.123Z 8.4 NAME", the index counted from 1. The name comes
  // last because it may hold spaces: readRouteReport() takes the rest of the line for it.
  reached_ +=
      std::to_string(arrival->index + 1) + " " + time + " " + distance + " " + route_[arrival->index].name + "\n";
  if (progress_.complete) {
    following_ = route::Following::complete;
    tell("reached " + waypointText(arrival->index) + ", " + distance + " m from it: route complete", time);
  } else {
    // progress_ is already at the next waypoint here, while arrival->index is the one reached. The
    // new target has to be in the block before the next look, which would otherwise find the old
    // one and end the route.
    enter(route_[progress_.active]);
    tell("reached " + waypointText(arrival->index) + ", " + distance + " m from it: " + waypointText(progress_.active) +
             " is the target",
         time);
  }
  save();
}

// Gathers the first reason against the request in `refused`; only when that stays empty does
// begin() run, so a refused request leaves the route being followed as it was.
void RouteFollower::takeRequest() {
  const std::string path = routeRequestPath(run_.dir);
  std::optional<FileText> file;
  std::string refused;
  try {
    file = readRunFile(path);
  } catch (const std::exception& error) {
    refused = error.what();
  }
  if (!file && refused.empty()) return;
  std::optional<route::Route> r;
  double radius = 0;
  if (refused.empty()) {
    const std::string& text = file->text;
    const auto first = text.find('\n');
    const std::string head = text.substr(0, first);
    char* end = nullptr;
    // "radius 25" is read from its eighth character on, giving 25. Without the prefix `end` stays
    // null, which the check below tests before it looks at *end.
    radius = head.compare(0, 7, "radius ") == 0 ? std::strtod(head.c_str() + 7, &end) : 0;
    try {
      // Text after the number is refused, and `!(radius > 0)` turns away NaN as well as zero and
      // negative values.
      if (end == nullptr || *end != '\0' || !(radius > 0))
        throw route::RouteError(path + ":1: no radius above 0 metres");
      r = route::parseRouteText(first == std::string::npos ? std::string() : text.substr(first + 1), path);
    } catch (const route::RouteError& error) {
      refused = error.what();
    }
  }
  if (refused.empty() && !block_.attached()) refused = "no shared block in " + run_.dir + " to enter the targets in";
  removeFile(path);
  if (!refused.empty()) {
    warn("refused a route handed over: " + refused);
    try {
      writeRunFile(routeRefusedPath(run_.dir), refused + "\n");
    } catch (const std::exception& error) {
      warn(error.what());
    }
    return;
  }
  begin(*r, radius, "navsys route");
}

std::string RouteFollower::note(const BlockView& view) const {
  if (route_.empty()) return {};
  switch (following_) {
    case route::Following::complete:
      return "route complete";
    case route::Following::ended:
      return "route ended: another target was entered";
    case route::Following::following:
      break;
  }
  // The distance is added only while the fix is valid; without one the waypoint stands alone.
  std::string text = waypointText(progress_.active);
  if (view.state == 'A') text += ": " + metres(route::distanceTo(route_[progress_.active], view.north, view.east));
  return text;
}

void RouteFollower::tell(const std::string& line, const std::string& time) {
  say(line);
  // The route's events in navsys's own log beside the programs'.
  const std::string path = run_.logPath("navsys");
  try {
    const int fd = openRunFile(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    const std::string text = (time.empty() ? utcNow() : time) + " " + line + "\n";
    const bool written = fd >= 0 && write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    // Kept before close(), which may change errno.
    const int error = errno;
    if (fd >= 0) close(fd);
    if (!written) warn("cannot write to " + path + ": " + std::strerror(error));
  } catch (const std::exception& error) {
    warn(error.what());
  }
}

// A failed write is only warned of: the route goes on from memory, and the next save writes both
// files whole from it.
void RouteFollower::save() {
  try {
    writeRunFile(routeStatePath(run_.dir), route::routeStateText(route_, progress_, following_, radius_m_));
    writeRunFile(routeReachedPath(run_.dir), reached_);
  } catch (const std::exception& error) {
    warn(std::string(error.what()) + "; the route's state in the run directory is older meanwhile");
  }
}

// Without a readable state there is no report, but a missing route.reached just means no arrivals
// yet.
std::optional<RouteReport> readRouteReport(const std::string& dir) {
  std::optional<FileText> state, reached;
  try {
    state = readRunFile(routeStatePath(dir));
    reached = readRunFile(routeReachedPath(dir));
  } catch (const std::exception&) {
    return std::nullopt;  // nothing to trust
  }
  if (!state) return std::nullopt;
  const auto s = route::parseRouteState(state->text, routeStatePath(dir), nullptr);
  if (!s) return std::nullopt;
  RouteReport r;
  r.waypoints = s->waypoints.size();
  r.active = s->active;
  r.complete = s->state == "complete";
  std::istringstream lines(reached ? reached->text : std::string());
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    ReachedReport one;
    // A line without its first three fields is skipped and the others still count.
    if (!(fields >> one.index >> one.time >> one.distance_m)) continue;
    std::getline(fields, one.name);
    // Reading the distance stops before the space that parts it from the name, so that one space
    // is dropped; an unnamed waypoint comes out empty.
    if (!one.name.empty() && one.name[0] == ' ') one.name.erase(0, 1);
    r.reached.push_back(one);
  }
  return r;
}

}  // namespace navsys
