/*
 * Reads one line with parseRmc and, if it holds a position, writes it out again with formatRmc.
 * Each kind of reading except a blank one raises its counter in the caller's tally, which summary
 * puts into words. Only a converted sentence returns text.
 */
#include "nmea/relayout.h"

#include "nmea/rmc.h"

namespace nmea {

std::string RelayoutTally::summary() const {
  return std::to_string(converted) + " converted, " + std::to_string(other_type) + " of other types skipped, " +
         std::to_string(no_position) + " without a position dropped, " + std::to_string(unreadable) +
         " unreadable dropped";
}

std::optional<std::string> relayout(std::string_view line, RelayoutTally& tally, std::string* why,
                                    std::string* warning) {
  RmcReading r = parseRmc(line);
  switch (r.kind) {
    case RmcReading::sentence: {
      ++tally.converted;
      const bool south = r.value.north_south == 'S', west = r.value.east_west == 'W';
      if (south || west) {
        // Counted on top of converted, and once for a sentence that is both south and west;
        // summary leaves it out.
        ++tally.south_west;
        if (warning)
          *warning = std::string(south && west ? "southern latitude and western longitude"
                                 : south       ? "southern latitude"
                                               : "western longitude") +
                     ": GPS and Fixreplay do not read the hemisphere in the fixed layout and take it for " +
                     (south && west ? "north and east"
                      : south       ? "north"
                                    : "east") +
                     "; replay the recording as it is with rmc.layout fields (navsys up --nmea-fields)";
      }
      return formatRmc(r.value);
    }
    // Blank and comment lines are neither counted nor explained.
    case RmcReading::blank:
      break;
    case RmcReading::other_type:
      ++tally.other_type;
      break;
    case RmcReading::no_position:
      ++tally.no_position;
      break;
    case RmcReading::unreadable:
      ++tally.unreadable;
      // The reason is set for this kind alone; otherwise the caller's string keeps its old
      // content.
      if (why) *why = r.reason;
      break;
  }
  return std::nullopt;
}

}  // namespace nmea
