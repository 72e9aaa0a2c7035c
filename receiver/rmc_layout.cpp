/*
 * Judges a line by its commas without decoding a position: whether it fits the fixed columns, and
 * which status it claims.
 */
#include "rmc.h"

#include <nmea/rmc.h>

namespace {

// Where the fixed layout has its commas, up to the end of the course.
constexpr std::size_t comma_columns[] = {6, 16, 18, 29, 31, 43, 45, 50, 57};

}  // namespace

const char other_layout_words[] = "warning: sentences in another layout";

std::string fixedLayoutFault(std::string_view line) {
  // Ascending order makes the leftmost fault the one reported. Once column 57 has passed, columns
  // 30 and 44 below are within the line.
  for (std::size_t column : comma_columns)
    if (column >= line.size() || line[column] != ',') return "no comma at column " + std::to_string(column);
  if (line[30] == 'S') return "S at column 30";
  if (line[44] == 'W') return "W at column 44";
  return {};
}

char rmcStatus(std::string_view line) {
  if (!nmea::isRmc(line)) return '\0';
  // Commas count from the last "$", so noise before it shifts nothing: in the usual layout those
  // at 6 and 16 put the status at 17.
  line.remove_prefix(line.rfind('$'));
  std::size_t first = line.find(',');
  std::size_t second = first == std::string_view::npos ? first : line.find(',', first + 1);
  if (second == std::string_view::npos || second + 1 >= line.size()) return '\0';
  return line[second + 1];
}

bool claimsAFix(std::string_view line) { return rmcStatus(line) == 'A'; }

std::string otherLayoutWarning(const std::string& who, const std::string& fault) {
  return who + ": " + other_layout_words + " than the fixed columns (" + fault +
         "): positions read from them are wrong; rmc.layout fields (navsys up --nmea-fields) reads them by "
         "their commas\n";
}
