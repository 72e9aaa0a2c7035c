// With --every-fix the status line says how many fixes came and how many
// were logged, as the components' status tells them: GPS's gps.fixes and
// the track log's track_log.logged.
#ifndef NAVSYS_FIX_COUNTS_H
#define NAVSYS_FIX_COUNTS_H

#include "run.h"

#include <map>
#include <optional>
#include <string>

namespace navsys {

// "fixes 120, logged 118"; a count not known is left out ("logged 58" of a
// replay, whose source keeps none).
std::string fixCountsText(std::optional<long> came, std::optional<long> logged);

// Asks the components of the run for their counts. Which types keep one
// is learnt by one look at each, so only those are asked every second.
class FixCounts {
 public:
  // fixCountsText of the counts now; "" when no component keeps one.
  std::string look(Run& run);

 private:
  std::map<std::string, bool> counts_;  // by type: whether it keeps one
  std::optional<long> came_, logged_;   // the last known
};

}  // namespace navsys

#endif
