/*
 * Steers the simulated vehicle by course results found in a shared block and keeps the record of
 * how near it came to the target. look() goes before a fix and stores the block's view; record()
 * goes after it and takes the target from that same view, so the two must be called in that order
 * with the same time.
 */
#include "driver.h"

#include <cmath>
#include <cstdio>

driver::driver(const SimOptions& o, vehicle& v)
    : vehicle_(v), keeper_(o.follow), state_file_(o.state), block_(o.follow) {}

void driver::look(double t) {
  view_ = block_.look();
  if (view_) {
    if (auto r = results_.next(*view_)) {
      vehicle_.steer(r->direction, r->turn_angle);
      ++state_.courses;
      if (warned_ && !followed_) std::fprintf(stderr, "nmea-sim: %.0f s: course results to follow after all\n", t);
      followed_ = true;
      std::fprintf(stderr, "nmea-sim: %.0f s: course %.1f m, turn %.1f deg, %c: heading %.1f, turning %+.1f deg\n", t,
                   r->distance, r->turn_angle, r->direction, vehicle_.heading(), vehicle_.turning());
    }
  }
  // Said once at most, and not at all after a result has been followed, even if results stop
  // later.
  if (!followed_ && !warned_ && t >= no_course_grace) {
    const char* why = !view_             ? "no shared block under the key of "
                      : view_->mode != 1 ? "the block is in measure mode"
                                         : "none has come into the block";
    std::fprintf(stderr, "nmea-sim: no course results to follow after %.0f s (%s%s): driving straight on\n",
                 no_course_grace, why, view_ ? "" : keeper_.c_str());
    warned_ = true;
  }
}

void driver::record(double t) {
  std::optional<position> target;
  if (view_ && view_->mode == 1) target = position{view_->aim_north, view_->aim_east};
  // Compared before state_.target is replaced below; a first target counts as moved too.
  const bool moved_target = target && (!state_.target || target->latitude != state_.target->latitude ||
                                       target->longitude != state_.target->longitude);
  state_.t = t;
  state_.at = vehicle_.where();
  state_.heading = vehicle_.heading();
  state_.speed = vehicle_.speed();
  if (target) {
    state_.distance = distanceBetween(state_.at, *target);
    // A new target starts the closest approach over: after 12 m to the old one, 500 m to the new
    // one becomes the closest, although it is larger.
    if (moved_target || state_.distance < state_.closest) {
      state_.closest = state_.distance;
      state_.closest_time = t;
    }
  }
  // Without a target the last one is kept for the summary, but not shown.
  if (target) state_.target = target;
  if (state_file_) {
    // The target is cleared in a copy, so that summary() can still report on the last one.
    VehicleState shown = state_;
    if (!target) shown.target.reset();
    writeState(*state_file_, shown);
  }
}

std::string driver::summary() const {
  char text[160];
  if (state_.target)
    std::snprintf(text, sizeof text, "closest approach %.1f m at %.0f s, %lld course results followed", state_.closest,
                  state_.closest_time, state_.courses);
  else
    std::snprintf(text, sizeof text, "no target, %lld course results followed", state_.courses);
  return text;
}
