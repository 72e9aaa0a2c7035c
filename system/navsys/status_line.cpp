/*
 * Turns successive views of the shared block into ages and into the text an operator reads.
 * Watch::look must be called for each new view; it compares the view with the one before and
 * records times, from which silence, fixAge and courseAge are worked out. statusLine joins such
 * ages and the view into parts separated by " | ", and lineMessages later splits a line at the
 * same separator to pick out the parts that are not plain fields. The wording in these two must
 * therefore change together. lacksOf and notAnswering do the same for a stuck program, from its
 * place in the system to a sentence.
 */
#include "status_line.h"

#include "alarms.h"

#include "nmea/position.h"

#include <cstdarg>
#include <cstdio>

namespace navsys {

namespace {

// Exact comparison is meant: the question is whether the block was written with other values, not
// whether the vehicle moved far.
bool sameFix(const BlockView& a, const BlockView& b) {
  return a.state == b.state && a.north == b.north && a.east == b.east && a.angle == b.angle;
}

bool sameCourse(const BlockView& a, const BlockView& b) {
  return a.direction == b.direction && a.distance == b.distance && a.turn_angle == b.turn_angle;
}

// Text beyond 159 characters is cut off, so this is for short pieces only. The attribute lets the
// compiler check the arguments against the format.
__attribute__((format(printf, 1, 2))) std::string format(const char* fmt, ...) {
  char text[160];
  va_list args;
  va_start(args, fmt);
  std::vsnprintf(text, sizeof text, fmt, args);
  va_end(args);
  return text;
}

}  // namespace

// The times are set by comparing with last_, last_on_ and the old counts, so those are overwritten
// only after the comparisons that use them. `now` must come from one clock in seconds across all
// calls.
void Watch::look(const BlockView& view, double now, std::optional<long> received, std::optional<long> courses) {
  const bool has_fix = view.state != 0;
  // A count matters only against an earlier one, so the first just sets the baseline. Any
  // difference will do, including a counter that started again lower.
  const bool arrived = received && last_received_ && *received != *last_received_;
  // A standing vehicle repeats its fix, and then only the count shows that sentences still come.
  // Switching the run on also restarts the clock: off since 10 and on at 300, silence is measured
  // from 300.
  if (!seen_ || arrived || !sameFix(view, last_) || (view.on == 1 && last_on_ != 1)) last_change_ = now;
  if (received) last_received_ = received;
  if (has_fix && !first_fix_ && (!seen_ || !sameFix(view, last_))) first_fix_ = now;
  if (view.direction != 0 && !first_course_) first_course_ = now;
  // The same result again (a vehicle that moves on a circle around the
  // target) is a new one all the same when Navbridge counts it.
  const bool computed = courses && last_courses_ && *courses != *last_courses_;
  if (view.direction != 0 && (!last_course_ || computed || !sameCourse(view, last_))) last_course_ = now;
  // A missing count leaves the old one in place: after 5, none and 6, the 6 is still seen as new.
  if (courses) last_courses_ = courses;
  last_ = view;
  last_on_ = view.on;
  seen_ = true;
}

std::optional<double> Watch::silence(double now) const {
  // Silence exists only while the run is on, and a gap exactly at the limit is not yet one.
  if (!seen_ || last_.on != 1 || now - last_change_ <= fix_silence_limit) return std::nullopt;
  return now - last_change_;
}

std::optional<double> Watch::fixAge(double now) const {
  if (!first_fix_) return std::nullopt;
  // Measured from the last change, not from first_fix_, which only tells whether there has been a
  // fix at all.
  return now - last_change_;
}

std::optional<double> Watch::courseAge(double now) const {
  // Within the limit there is no age, so statusLine adds "s ago" only to an old course.
  if (!last_course_ || now - *last_course_ <= course_age_limit) return std::nullopt;
  return now - *last_course_;
}

std::string statusLine(const BlockView& v, std::optional<double> silence, std::optional<double> course_age,
                       bool other_layout, bool receiver_gone, geo::CoordForm coords) {
  std::string line;
  // The most serious state wins: a lost receiver hides the silence it causes, and silence hides
  // the last fix, which would otherwise look current.
  if (receiver_gone)
    line = "receiver gone";
  else if (silence)
    line = format("no fix for %.0f s", *silence);
  else if (v.state == 0)
    line = "no fix yet";
  else
    line = std::string("fix ") + v.state + " " + geo::formatPosition(v.north, v.east, coords) +
           format(" %.2f deg", v.angle);
  line += v.on == 1 ? " | run on" : " | run off";
  if (v.mode == 1) {
    line += " | calculate mode";
    line += " | target " + geo::formatPosition(v.aim_north, v.aim_east, coords);
    if (v.direction != 0) line += format(" | course %.1f m, turn %.1f deg, ", v.distance, v.turn_angle) + v.direction;
    if (v.direction != 0 && course_age) line += format(", %.0f s ago", *course_age);
  } else {
    line += " | measure mode";
  }
  if (other_layout) line += " | sentences in another layout: try --nmea-fields";
  return line;
}

std::string notAnswering(const std::string& name, const std::vector<Lack>& lacks) {
  // In the order of Lack.
  static const char* const texts[] = {"fixes do not come",
                                      "no course results",
                                      "the panel gets nothing",
                                      "fixes are not logged",
                                      "the operator's window stands still",
                                      "the block cannot be released"};
  std::string text = name + " not answering";
  const char* separator = ": ";
  // The enum value is the index into texts, so a new Lack needs its text at the same position. Two
  // lacks read "NAME not answering: fixes do not come, no course results"; an empty list leaves
  // just the first words.
  for (Lack lack : lacks) {
    text += separator + std::string(texts[static_cast<int>(lack)]);
    separator = ", ";
  }
  return text;
}

std::vector<Lack> lacksOf(const SystemFile& system, const Process& p) {
  if (p.role == Role::Simulator) return {Lack::Fixes};
  if (p.role == Role::Helper) return {p.name == system.bridge.panel ? Lack::Window : Lack::Release};
  std::vector<std::string> types = p.types;
  // A process that lists no types is taken to be the component of its own name.
  if (types.empty()) types.push_back(p.name);
  std::vector<Lack> lacks;
  for (const std::string& type : types) {
    bool feeds_bridge = false, feeds_any = false;
    for (const Link& link : system.links)
      if (link.out_type == type) {
        feeds_any = true;
        feeds_bridge = feeds_bridge || link.in_type == system.bridge.type;
      }
    // The order of the tests decides: the first component of the system counts as the source of
    // fixes even when it also feeds the bridge. A type that feeds others but not the bridge adds
    // no lack, and one that feeds nothing is taken for the log.
    if (!system.components.empty() && type == system.components.front().type)
      lacks.push_back(Lack::Fixes);
    else if (type == system.bridge.type)
      lacks.push_back(Lack::Panel);
    else if (feeds_bridge)
      lacks.push_back(Lack::Courses);
    else if (!feeds_any)
      lacks.push_back(Lack::Log);
  }
  return lacks;
}

std::vector<std::string> lineMessages(const std::string& line) {
  // Parts that are fields of navsys status --json; the rest are messages.
  static const char* const fields[] = {"fix ",           "no fix yet",   "run on",    "run off",
                                       "calculate mode", "measure mode", "target ",   "course ",
                                       "vehicle ",       "block key ",   "waypoint ", "route complete"};
  std::vector<std::string> messages;
  const std::string separator = " | ";
  // "no fix for 12 s | run on | measure mode" gives one message, "no fix for 12 s", since only "no
  // fix yet" is a field. The last part ends at line.size(), and adding the separator's length then
  // takes `at` past the end and stops the loop.
  for (std::size_t at = 0; at <= line.size();) {
    std::size_t end = line.find(separator, at);
    if (end == std::string::npos) end = line.size();
    const std::string part = line.substr(at, end - at);
    bool field = part.empty();
    // Matches at the start of the part only. A new field in the status line needs its prefix in
    // the table, or it turns up as a message.
    for (const char* f : fields) field = field || part.rfind(f, 0) == 0;
    field = field || isQualityText(part);
    if (!field) messages.push_back(part);
    at = end + separator.size();
  }
  return messages;
}

}  // namespace navsys
