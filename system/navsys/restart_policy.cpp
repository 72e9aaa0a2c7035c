/*
 * Turns each death into a pause or a refusal: with the default rules, quick deaths give 1, 2, 4
 * and 8 s, and the fifth within 60 s gives up.
 */
#include "restart_policy.h"

#include <algorithm>

namespace navsys {

std::optional<double> RestartPolicy::died(double started, double now) {
  deaths_.push_back(now);
  while (!deaths_.empty() && deaths_.front() <= now - rules_.window) deaths_.pop_front();
  if (static_cast<int>(deaths_.size()) >= rules_.deaths_to_give_up) return std::nullopt;
  if (pause_ == 0 || now - started >= rules_.steady_run)
    pause_ = rules_.first_pause;
  else
    pause_ = std::min(pause_ * 2, rules_.longest_pause);
  return pause_;
}

}  // namespace navsys
