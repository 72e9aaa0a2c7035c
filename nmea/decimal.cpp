/*
 * Reads plain decimal text as a whole number scaled by a power of ten, digit by digit, so no
 * binary fraction can disturb the last place.
 */
#include "nmea/decimal.h"

namespace nmea {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::optional<long long> readScaled(std::string_view text, int decimals, excess beyond) {
  std::string_view whole = text.substr(0, text.find('.'));
  std::string_view fraction;
  if (whole.size() < text.size()) fraction = text.substr(whole.size() + 1);
  if (whole.size() > 9 || (whole.empty() && fraction.empty())) return std::nullopt;

  long long value = 0;
  for (char c : whole) {
    if (!isDigit(c)) return std::nullopt;
    value = value * 10 + (c - '0');
  }
  for (int i = 0; i < decimals; ++i) {
    char c = i < static_cast<int>(fraction.size()) ? fraction[i] : '0';
    if (!isDigit(c)) return std::nullopt;
    value = value * 10 + (c - '0');
  }
  // Digits past the wanted ones are still checked: "12.34x" is refused, not cut.
  for (size_t i = decimals; i < fraction.size(); ++i)
    if (!isDigit(fraction[i])) return std::nullopt;
  // Only the first dropped digit decides; 0.999995 at five decimals becomes 99999 + 1.
  if (beyond == excess::round && fraction.size() > static_cast<size_t>(decimals) && fraction[decimals] >= '5') ++value;
  return value;
}

}  // namespace nmea
