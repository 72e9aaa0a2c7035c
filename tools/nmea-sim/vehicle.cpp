#include "vehicle.h"

#include <cmath>

vehicle::vehicle(position start, double heading, double speed, double turn_rate, double step)
    : at_(start), heading_(normal_heading(heading)), speed_(speed), turn_rate_(turn_rate), step_(step) {}

route_point vehicle::advance() {
  if (index_ > 0) {
    double turn = limited_turn(turning_, turn_rate_, step_);
    turning_ -= turn;
    // The chord of the arc driven in the step: it leaves halfway through the
    // turn and is a little shorter than the arc.
    double half = turn / 2 * 3.14159265358979323846 / 180;
    double chord = half == 0 ? 1 : std::sin(half) / half;
    at_ = destination(at_, heading_ + turn / 2, speed_ * step_ * chord);
    heading_ = normal_heading(heading_ + turn);
  }
  double t = static_cast<double>(index_++) * step_;
  return {t, at_.latitude, at_.longitude, speed_, heading_};
}
