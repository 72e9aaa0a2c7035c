// When navsys restarts a program that died: after a pause that doubles
// while it keeps dying, and not at all once it dies too often too fast.
#ifndef NAVSYS_RESTART_POLICY_H
#define NAVSYS_RESTART_POLICY_H

#include <deque>
#include <optional>

namespace navsys {

struct RestartRules {
  double first_pause = 1;  // seconds before the first restart
  double longest_pause = 30;
  // A program that ran this long before it died starts over at first_pause.
  double steady_run = 60;
  // This many deaths within `window` seconds: no more restarts.
  int deaths_to_give_up = 5;
  double window = 60;
};

class RestartPolicy {
 public:
  explicit RestartPolicy(RestartRules rules = RestartRules()) : rules_(rules) {}

  // The program, started at `started`, died at `now` (seconds on one
  // clock). The pause before its restart; nothing when it is given up.
  std::optional<double> died(double started, double now);
  const RestartRules& rules() const { return rules_; }

 private:
  RestartRules rules_;
  std::deque<double> deaths_;
  double pause_ = 0;
};

}  // namespace navsys

#endif
