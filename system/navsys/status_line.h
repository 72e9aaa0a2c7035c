// The live status line of a running system, from its block.
#ifndef NAVSYS_STATUS_LINE_H
#define NAVSYS_STATUS_LINE_H

#include "block.h"
#include "geo_position.h"
#include "processes.h"
#include "system_file.h"

#include <optional>
#include <string>
#include <vector>

namespace navsys {

// Seconds a running order may go without a new fix before the line says so.
constexpr double fix_silence_limit = 5.0;
// Seconds after which the course result shown is told with its age: the
// vehicle has moved on since it was computed.
constexpr double course_age_limit = 5.0;

// Follows the block from one look to the next: when the fix and the course
// result last changed, and whether a first fix and a first course result
// have come.
class Watch {
 public:
  // What the block shows at `now` (seconds since up), and how many fixes
  // and course results Navbridge has received so far when known: a vehicle
  // that stands still sends the same fix again, which the block alone
  // cannot tell from none.
  void look(const BlockView& view, double now, std::optional<long> received = std::nullopt,
            std::optional<long> courses = std::nullopt);
  // Seconds without a new fix while the order is on, once over the limit.
  std::optional<double> silence(double now) const;
  // Seconds since the last new fix, once one has come.
  std::optional<double> fixAge(double now) const;
  // Seconds since the course result in the block came, once over the limit.
  std::optional<double> courseAge(double now) const;
  // Seconds since up when the course result in the block came.
  std::optional<double> lastCourse() const { return last_course_; }
  // When the first fix and the first course result were seen.
  std::optional<double> firstFix() const { return first_fix_; }
  std::optional<double> firstCourse() const { return first_course_; }

 private:
  bool seen_ = false;
  BlockView last_;
  double last_change_ = 0;
  int last_on_ = 0;
  std::optional<long> last_received_, last_courses_;
  std::optional<double> first_fix_, first_course_, last_course_;
};

// "fix A 35.680700 N 139.764800 E 270.00 deg | run on | calculate mode |
//  target ... | course 523.4 m, turn 12.3 deg, L" (south and west with
// their letters, "33.866021 S 151.207276 W"), the course with
// ", 12 s ago" when it is old. In measure mode no course, as on the panel.
// At the end "sentences in another layout: try --nmea-fields" while the fix
// source reads sentences whose positions the fixed columns get wrong.
// "receiver gone" takes the fix's place while the receiver's device is
// not there (unplugged) or cannot be opened. The fix and the target in the
// form `coords` ("fix A 35°40'50.52\"N 139°45'53.28\"E 270.00 deg" in dms).
std::string statusLine(const BlockView& view, std::optional<double> silence,
                       std::optional<double> course_age = std::nullopt, bool other_layout = false,
                       bool receiver_gone = false, geo::CoordForm coords = geo::CoordForm::dd);

// What the system lacks while one of its programs does not answer
// (stopped, or its calls time out).
enum class Lack { Fixes, Courses, Panel, Log, Window, Release };
// "Trackscribe not answering: fixes are not logged"; with several lacks
// (a manager that holds several components) they are joined by ", ".
std::string notAnswering(const std::string& name, const std::vector<Lack>& lacks);
// What the system of `system` (resolved for its fix source) lacks while
// the program `p` does not answer, by what its components do there: the
// source gives fixes, the bridge feeds the panel, a component that feeds
// the bridge gives courses, one that feeds no one keeps the log.
std::vector<Lack> lacksOf(const SystemFile& system, const Process& p);

// The messages of a status line: its parts between " | " that are not the
// fix, the run order, the mode, the target or the course ("no fix for 7 s",
// "Waycalc restarting in 1.0 s", ...).
std::vector<std::string> lineMessages(const std::string& line);

}  // namespace navsys

#endif
