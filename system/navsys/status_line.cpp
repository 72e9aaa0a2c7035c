#include "status_line.h"

#include <cstdarg>
#include <cstdio>

namespace navsys {

namespace {

bool sameFix(const BlockView& a, const BlockView& b) {
  return a.state == b.state && a.north == b.north && a.east == b.east && a.angle == b.angle;
}

__attribute__((format(printf, 1, 2))) std::string format(const char* fmt, ...) {
  char text[160];
  va_list args;
  va_start(args, fmt);
  std::vsnprintf(text, sizeof text, fmt, args);
  va_end(args);
  return text;
}

}  // namespace

void Watch::look(const BlockView& view, double now, std::optional<long> received) {
  const bool has_fix = view.state != 0;
  const bool arrived = received && last_received_ && *received != *last_received_;
  if (!seen_ || arrived || !sameFix(view, last_) || (view.on == 1 && last_on_ != 1)) last_change_ = now;
  if (received) last_received_ = received;
  if (has_fix && !first_fix_ && (!seen_ || !sameFix(view, last_))) first_fix_ = now;
  if (view.direction != 0 && !first_course_) first_course_ = now;
  last_ = view;
  last_on_ = view.on;
  seen_ = true;
}

std::optional<double> Watch::silence(double now) const {
  if (!seen_ || last_.on != 1 || now - last_change_ <= fix_silence_limit) return std::nullopt;
  return now - last_change_;
}

std::string statusLine(const BlockView& v, std::optional<double> silence) {
  std::string line;
  if (silence)
    line = format("no fix for %.0f s", *silence);
  else if (v.state == 0)
    line = "no fix yet";
  else
    line = std::string("fix ") + v.state + format(" %.6f N %.6f E %.2f deg", v.north, v.east, v.angle);
  line += v.on == 1 ? " | run on" : " | run off";
  if (v.mode == 1) {
    line += " | calculate mode";
    line += format(" | target %.6f N %.6f E", v.aim_north, v.aim_east);
  } else {
    line += " | measure mode";
  }
  if (v.direction != 0) line += format(" | course %.1f m, turn %.1f deg, ", v.distance, v.turn_angle) + v.direction;
  return line;
}

}  // namespace navsys
