#include "vehicle.h"

#include <cmath>

vehicle::vehicle(position start, double heading, double speed, double turn_rate, double step, double weave)
    : at_(start), heading_(normalHeading(heading)), speed_(speed), turn_rate_(turn_rate), step_(step), weave_(weave) {}

namespace {

constexpr double pi = 3.14159265358979323846;

}  // namespace

RoutePoint vehicle::advance() {
  auto wander = [this](long long index) {
    return weave_ == 0 ? 0 : weave_ * std::sin(2 * pi * static_cast<double>(index) * step_ / weave_period);
  };
  if (index_ > 0) {
    double turn = limitedTurn(turning_, turn_rate_, step_);
    turning_ -= turn;
    // The chord of the arc driven in the step: it leaves halfway through the
    // turn and is a little shorter than the arc.
    double half = turn / 2 * pi / 180;
    double chord = half == 0 ? 1 : std::sin(half) / half;
    double way = (wander(index_ - 1) + wander(index_)) / 2;
    at_ = destination(at_, heading_ + turn / 2 + way, speed_ * step_ * chord);
    heading_ = normalHeading(heading_ + turn);
  }
  double t = static_cast<double>(index_) * step_;
  double course = normalHeading(heading_ + wander(index_++));
  return {t, at_.latitude, at_.longitude, speed_, course};
}
