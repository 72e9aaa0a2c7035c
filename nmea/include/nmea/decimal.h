// Decimal numbers of NMEA fields, read as exact scaled integers, so that a
// value converted from one layout to another is rounded once and only once.
#ifndef NMEA_DECIMAL_H
#define NMEA_DECIMAL_H

#include <optional>
#include <string_view>

namespace nmea {

enum class excess { round, cut };

// Reads unsigned decimal text ("12", "12.", "12.3456", ".5") as a count of
// 10^-decimals: readScaled("12.3456", 2) is 1235. Digits beyond `decimals`
// are rounded half up, or cut off. Nothing else is accepted: no sign, no
// blank, no exponent, at least one digit, at most nine before the point.
std::optional<long long> readScaled(std::string_view text, int decimals, excess beyond = excess::round);

}  // namespace nmea

#endif
