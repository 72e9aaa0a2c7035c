/*
 * Turns arrival times into a rate and the spread of the gaps, then into one line of text; neither
 * function keeps state.
 */
#include "rate_window.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace rtc_ctl {

RateFigures rateOf(const std::vector<double>& arrivals) {
  RateFigures f;
  f.records = arrivals.size();
  // Two arrivals are needed for one gap; with fewer, the figures stay zero.
  if (arrivals.size() < 2) return f;
  std::vector<double> gaps;
  for (std::size_t i = 1; i < arrivals.size(); ++i) gaps.push_back(arrivals[i] - arrivals[i - 1]);
  double sum = 0;
  for (double g : gaps) sum += g;
  const double mean = sum / static_cast<double>(gaps.size());
  double square = 0;
  for (double g : gaps) square += (g - mean) * (g - mean);
  // The rate comes from the gaps, not from the count over the window: arrivals at 0, 0.1 and 0.2
  // have a mean gap of 0.1 and give 10 Hz.
  f.hz = mean > 0 ? 1 / mean : 0;
  f.min_gap = *std::min_element(gaps.begin(), gaps.end());
  f.max_gap = *std::max_element(gaps.begin(), gaps.end());
  f.gap_spread = std::sqrt(square / static_cast<double>(gaps.size()));
  return f;
}

std::string rateLine(const RateFigures& f, double window) {
  char text[160];
  // Records that all arrived at the same instant have no rate either, so they too are only
  // counted.
  if (f.records < 2 || !(f.hz > 0)) {
    std::snprintf(text, sizeof text, "%zu %s in the last %g s", f.records, f.records == 1 ? "record" : "records",
                  window);
  } else {
    std::snprintf(text, sizeof text, "%.2f Hz, gaps %.3f to %.3f s (std dev %.4f s), %zu records in %g s", f.hz,
                  f.min_gap, f.max_gap, f.gap_spread, f.records, window);
  }
  return text;
}

}  // namespace rtc_ctl
