// One line of a recording brought into the fixed layout, with a tally of
// what could not be.
#ifndef NMEA_RELAYOUT_H
#define NMEA_RELAYOUT_H

#include <optional>
#include <string>
#include <string_view>

namespace nmea {

struct RelayoutTally {
  long converted = 0;
  long other_type = 0;   // sentences of another type, skipped
  long no_position = 0;  // status V without a position, dropped
  long unreadable = 0;   // dropped
  long south_west = 0;   // converted, in a hemisphere the fixed columns cannot tell

  long dropped() const { return no_position + unreadable; }
  // e.g. "12 converted, 3 of other types skipped, 0 without a position dropped,
  // 1 unreadable dropped"
  std::string summary() const;
};

// The line in the fixed layout, CR LF included; nothing when the line is
// skipped or dropped, with the reason in `why` for an unreadable one. A line
// south or west is converted with its letters, which the decoder does not
// read; `warning` then says so.
std::optional<std::string> relayout(std::string_view line, RelayoutTally& tally, std::string* why = nullptr,
                                    std::string* warning = nullptr);

}  // namespace nmea

#endif
