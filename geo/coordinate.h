// One latitude or longitude from the words that write it, for parsePosition.
#ifndef GEO_COORDINATE_H
#define GEO_COORDINATE_H

#include <optional>
#include <string>
#include <vector>

namespace geo {

// Which one a hemisphere letter made it: N or S a latitude, E or W a
// longitude, none without a letter.
enum class Axis { none, latitude, longitude };

struct Coordinate {
  double degrees = 0;  // north and east positive
  Axis axis = Axis::none;
};

// The text split at its blanks.
std::vector<std::string> splitWords(const std::string& text);

bool isHemisphereLetter(char c);

// The dashes that DMS takes as signs, as + and -: a sign inside a
// coordinate would have DMS add up the parts on either side ("35-40" is
// -5 to it), so they are looked for.
std::string plainSigns(std::string text);

// "35", "40.770N"; "N", "35°", "40'", "46.2\""; "35:40:46.2N"; "35d40.770m":
// GeographicLib's DMS reads what our words make of these (minutes split
// from degrees by a blank, m as the minutes' letter, a hemisphere letter
// standing alone). Nothing when the words are not one coordinate.
std::optional<Coordinate> readCoordinate(const std::vector<std::string>& words);

}  // namespace geo

#endif
