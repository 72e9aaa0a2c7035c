/*
 * Moves a vehicle over a spherical earth in equal time steps and turns its position into RMC
 * values. Each advance() after the first has drive() apply the turns and stops that are due, then
 * reports where the vehicle is. The sorted lists are consumed through turns_taken_ and
 * stops_taken_, so steps run forward only.
 */
#include "route.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

constexpr double pi = 3.14159265358979323846;
constexpr double earth_radius = 6371008.8;  // mean radius, metres
constexpr double turn_rate = 15;            // degrees per second
constexpr double acceleration = 2;          // m/s per second, up and down

double radians(double degrees) { return degrees * pi / 180; }

// fmod keeps the sign of its argument, hence the added circle: -90 gives 270, and 725 gives 5.
double normalHeading(double degrees) {
  double h = std::fmod(degrees, 360.0);
  return h < 0 ? h + 360 : h;
}

}  // namespace

route::route(const SimOptions& o)
    : step_(o.secondsPerSentence()),
      start_(o.utc ? *o.utc : std::time(nullptr)),
      latitude_(o.latitude),
      longitude_(o.longitude),
      heading_(normalHeading(o.heading)),
      speed_(o.speed),
      cruise_(o.speed),
      turns_(o.turns),
      stops_(o.stops) {
  // drive() looks only at the next entry of each list, so they must be in time order; entries for
  // the same time keep the order given.
  auto earlier = [](const timed& a, const timed& b) { return a.at < b.at; };
  std::stable_sort(turns_.begin(), turns_.end(), earlier);
  std::stable_sort(stops_.begin(), stops_.end(), earlier);
}

void route::drive(double from, double dt) {
  // Turns that have begun by the start of the step are driven at turn_rate.
  while (turns_taken_ < turns_.size() && turns_[turns_taken_].at <= from) turn_left_ += turns_[turns_taken_++].value;
  // With dt = 1 a turn of -40 is driven as -15, -15 and -10. Turns that overlap add up in
  // turn_left_, so opposite ones cancel.
  double turn = std::clamp(turn_left_, -turn_rate * dt, turn_rate * dt);
  turn_left_ -= turn;

  // A stop brakes, stands for its time once at a stand, then drives on.
  if (!stopping_ && stops_taken_ < stops_.size() && stops_[stops_taken_].at <= from) {
    stopping_ = true;
    stand_for_ = stops_[stops_taken_++].value;
    standing_since_ = -1;
  }
  // The clamp below lands on exactly 0, so this comparison works. From 10 m/s with dt = 1, a stop
  // of 3 s at 20 brakes in the steps from 20 to 24, stands from 25 and speeds up again in the step
  // from 28.
  if (stopping_ && speed_ == 0 && standing_since_ < 0) standing_since_ = from;
  if (stopping_ && standing_since_ >= 0 && from >= standing_since_ + stand_for_) stopping_ = false;
  double target = stopping_ ? 0 : cruise_;
  double speed = speed_ + std::clamp(target - speed_, -acceleration * dt, acceleration * dt);

  // Flat earth over one step: a few metres at most.
  double distance = (speed_ + speed) / 2 * dt;
  // The middle of the turn stands for the whole step, so heading_ must keep its old value until
  // the position is done.
  double course = radians(heading_ + turn / 2);
  latitude_ += distance * std::cos(course) / earth_radius * 180 / pi;
  longitude_ += distance * std::sin(course) / (earth_radius * std::cos(radians(latitude_))) * 180 / pi;
  latitude_ = std::clamp(latitude_, -90.0, 90.0);
  if (longitude_ > 180)
    longitude_ -= 360;
  else if (longitude_ < -180)
    longitude_ += 360;
  heading_ = normalHeading(heading_ + turn);
  speed_ = speed;
}

nmea::rmc RmcFix(const RoutePoint& p, std::time_t start) {
  nmea::rmc s;
  // Rounded before it is split, so the carry reaches the seconds: t = 59.996 becomes 6000
  // hundredths, a full minute and not 59 s with 100 hundredths.
  long long hundredths = std::llround(p.t * 100);
  std::time_t when = start + static_cast<std::time_t>(hundredths / 100);
  std::tm tm{};
  ::gmtime_r(&when, &tm);
  s.time = {tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(hundredths % 100)};
  char date[40];
  std::snprintf(date, sizeof date, "%02d%02d%02d", tm.tm_mday, tm.tm_mon + 1, tm.tm_year % 100);
  s.date = date;
  s.status = 'A';
  s.latitude = nmea::positionUnits(p.latitude);
  s.north_south = p.latitude < 0 ? 'S' : 'N';
  s.longitude = nmea::positionUnits(p.longitude);
  s.east_west = p.longitude < 0 ? 'W' : 'E';
  s.speed = static_cast<int>(std::min<long long>(std::llround(p.speed * knots_per_mps * 100), nmea::max_speed));
  // The modulo comes after rounding, because 359.996 rounds to 36000 and must read 0.
  s.course = static_cast<int>(std::llround(p.heading * 100) % 36000);
  s.tail = ",,,A";  // no magnetic variation; mode: autonomous fix
  return s;
}

RoutePoint route::advance() {
  // Multiplied, not summed, so rounding errors do not build up over a long run.
  double t = index_ * step_;
  if (index_ > 0) drive((index_ - 1) * step_, step_);
  ++index_;
  return {t, latitude_, longitude_, speed_, heading_};
}
