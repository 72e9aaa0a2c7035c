// With --every-fix the status line says how many fixes came and how many
// were logged, as the components' status tells them: GPS's gps.fixes and
// the track log's track_log.logged.
#ifndef NAVSYS_FIX_COUNTS_H
#define NAVSYS_FIX_COUNTS_H

#include "remote_watch.h"
#include "run.h"

#include <optional>
#include <string>

namespace navsys {

// "fixes 120, logged 118"; a count not known is left out ("logged 58" of a
// replay, whose source keeps none).
std::string fixCountsText(std::optional<long> came, std::optional<long> logged);

// fixCountsText of the counts of the run's components, as the remote watch
// last found them; "" when none keeps one.
std::string fixCountsNote(const Run& run, const Answers& answers);

}  // namespace navsys

#endif
