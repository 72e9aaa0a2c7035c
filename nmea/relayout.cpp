#include "nmea/relayout.h"

#include "nmea/rmc.h"

namespace nmea {

std::string relayout_tally::summary() const {
  return std::to_string(converted) + " converted, " + std::to_string(other_type) + " of other types skipped, " +
         std::to_string(no_position) + " without a position dropped, " + std::to_string(unreadable) +
         " unreadable dropped";
}

std::optional<std::string> relayout(std::string_view line, relayout_tally& tally, std::string* why,
                                    std::string* warning) {
  rmc_reading r = parseRmc(line);
  switch (r.kind) {
    case rmc_reading::sentence: {
      ++tally.converted;
      const bool south = r.value.north_south == 'S', west = r.value.east_west == 'W';
      if (south || west) {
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
    case rmc_reading::blank:
      break;
    case rmc_reading::other_type:
      ++tally.other_type;
      break;
    case rmc_reading::no_position:
      ++tally.no_position;
      break;
    case rmc_reading::unreadable:
      ++tally.unreadable;
      if (why) *why = r.reason;
      break;
  }
  return std::nullopt;
}

}  // namespace nmea
