// What rtc-ctl hz tells of the records that reached a port over a window
// of time: how many a second, and how evenly they came.
#ifndef RTC_CTL_RATE_WINDOW_H
#define RTC_CTL_RATE_WINDOW_H

#include <chrono>
#include <string>
#include <vector>

namespace rtc_ctl {

struct RateFigures {
  std::size_t records = 0;
  double hz = 0;          // records a second, from the gaps between them
  double min_gap = 0;     // seconds
  double max_gap = 0;     // seconds
  double gap_spread = 0;  // the gaps' standard deviation, seconds
};

// Figures of arrival times (seconds, in order).
RateFigures rateOf(const std::vector<double>& arrivals);

// "10.00 Hz, gaps 0.099 to 0.101 s (std dev 0.0004 s), 100 records in 10 s"
// for a window of `window` seconds; "no records in the last 10 s" or
// "1 record in the last 10 s" where no rate can be told.
std::string rateLine(const RateFigures& figures, double window);

}  // namespace rtc_ctl

#endif
