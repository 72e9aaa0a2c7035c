// The live status line of a running system, from its block.
#ifndef NAVSYS_STATUS_LINE_H
#define NAVSYS_STATUS_LINE_H

#include "block.h"

#include <optional>
#include <string>

namespace navsys {

// Seconds a running order may go without a new fix before the line says so.
constexpr double fix_silence_limit = 5.0;

// Follows the block from one look to the next: when the fix last changed,
// and whether a first fix and a first course result have come.
class Watch {
 public:
  // What the block shows at `now` (seconds since up), and how many fixes
  // Navbridge has received so far when known: a vehicle that stands still
  // sends the same fix again, which the block alone cannot tell from none.
  void look(const BlockView& view, double now, std::optional<long> received = std::nullopt);
  // Seconds without a new fix while the order is on, once over the limit.
  std::optional<double> silence(double now) const;
  // When the first fix and the first course result were seen.
  std::optional<double> firstFix() const { return first_fix_; }
  std::optional<double> firstCourse() const { return first_course_; }

 private:
  bool seen_ = false;
  BlockView last_;
  double last_change_ = 0;
  int last_on_ = 0;
  std::optional<long> last_received_;
  std::optional<double> first_fix_, first_course_;
};

// "fix A 35.680700 N 139.764800 E 270.00 deg | run on | calculate mode |
//  target ... | course 523.4 m, turn 12.3 deg, L"
std::string statusLine(const BlockView& view, std::optional<double> silence);

}  // namespace navsys

#endif
