/*
 * Tries the forms of a position in a fixed order: two plain numbers around a comma, two
 * coordinates around a comma, MGRS, UTM, and last two coordinates found among the words. Whichever
 * form fits, its result goes through inRange before it is returned. Failures go through refuse,
 * which leaves the reason in *why. The order matters, since the earlier tests are narrow and the
 * last one tries different splits of the words.
 */
#include "geo_position.h"

#include "coordinate.h"

#include <GeographicLib/MGRS.hpp>
#include <GeographicLib/UTMUPS.hpp>

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <regex>
#include <vector>

namespace geo {

// Part of the message notAPosition builds, so it must change together with the forms parsePosition
// takes. The extern declaration in the header gives this const array external linkage.
const char position_forms[] =
    "decimal degrees (-33.8713,151.2062 or 33.8713S 151.2062E), degrees, minutes and seconds "
    "(35°40'46.2\"N 139°45'38.0\"E, 35d40'46.2\"N 139d45'38\"E or 35:40:46.2N 139:45:38E), degrees and decimal "
    "minutes (35 40.770N 139 45.633E), UTM with zone and hemisphere (54N 388000 3950000) or MGRS "
    "(54SUE8800050000)";

namespace {

using Refusal = std::optional<Position>;

// A caller may pass null for why. On success *why is left as it was.
Refusal refuse(std::string* why, const std::string& reason) {
  if (why) *why = reason;
  return std::nullopt;
}

Refusal notAPosition(std::string* why, const std::string& text) {
  return refuse(why, "\"" + text + "\" is not a position: it takes " + std::string(position_forms));
}

// The limits themselves are in range: 90 and 180 pass.
Refusal inRange(const std::string& text, Position p, std::string* why) {
  if (p.lat < -90 || p.lat > 90 || p.lon < -180 || p.lon > 180)
    return refuse(why, text + " is out of range: north from -90 to 90, east from -180 to 180");
  return p;
}

// The comma form as navsys always read it: two numbers as strtod reads them.
std::optional<double> plainNumber(const std::string& text) {
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  // An empty half, as in "35,", leaves end at the start. strtod skips blanks before a number but
  // not after it, so "35, 139" is read here, while "35 ,139" falls through to readCoordinate.
  if (end == text.c_str() || *end != '\0' || !std::isfinite(value)) return std::nullopt;
  return value;
}

// Latitude and longitude by their letters, else in that order.
Refusal latLon(const std::string& text, Coordinate a, Coordinate b, std::string* why) {
  if (a.axis != Axis::none && a.axis == b.axis)
    return refuse(why,
                  text + " gives two " + (a.axis == Axis::latitude ? "latitudes (N or S)" : "longitudes (E or W)"));
  // One letter is enough to settle the order: "139.5E 35.5" is swapped although its second number
  // has no axis.
  if (a.axis == Axis::longitude || b.axis == Axis::latitude) std::swap(a, b);
  return inRange(text, {a.degrees, b.degrees}, why);
}

// Looks at the shape only: an optional zone number, its letter, two letters for the square, then
// digits. An odd number of digits passes here and is refused by MGRS::Reverse, which throws.
bool isMgrs(const std::string& joined) {
  static const std::regex shape("([0-9]{1,2}[A-Za-z]|[A-Za-z])[A-Za-z]{2}[0-9]*");
  return std::regex_match(joined, shape);
}

Refusal fromMgrs(const std::string& text, const std::string& joined, std::string* why) {
  int zone, precision;
  bool north;
  double x, y, lat, lon;
  try {
    // The south-west corner, where the square's digits lie in UTM.
    GeographicLib::MGRS::Reverse(joined, zone, north, x, y, precision, false);
    GeographicLib::UTMUPS::Reverse(zone, north, x, y, lat, lon);
  } catch (const std::exception& error) {
    return refuse(why, text + " is not an MGRS reference: " + error.what());
  }
  return inRange(text, {lat, lon}, why);
}

// Without digits the letter alone stands for UPS. A zone number that does not exist, such as 99,
// is left to DecodeZone, which throws.
bool isUtmZone(const std::string& word) {
  static const std::regex shape("[0-9]{0,2}[NSns]");
  return std::regex_match(word, shape);
}

bool isMetres(const std::string& word) {
  static const std::regex shape("[0-9]+(\\.[0-9]*)?");
  return std::regex_match(word, shape);
}

// The words must have passed isUtmZone and isMetres. That is why strtod's end is not checked
// below: the digits are known to fill the word.
Refusal fromUtm(const std::string& text, const std::vector<std::string>& words, std::string* why) {
  int zone;
  bool north;
  double lat, lon;
  try {
    GeographicLib::UTMUPS::DecodeZone(words[0], zone, north);
    GeographicLib::UTMUPS::Reverse(zone, north, std::strtod(words[1].c_str(), nullptr),
                                   std::strtod(words[2].c_str(), nullptr), lat, lon);
  } catch (const std::exception& error) {
    return refuse(why, text + " is not a UTM position: " + error.what());
  }
  return inRange(text, {lat, lon}, why);
}

bool hasHemisphereLetter(const std::string& text) {
  for (char c : text)
    if (isHemisphereLetter(c)) return true;
  return false;
}

// Goes through plainSigns so that a typographic minus counts as a sign too.
bool hasSign(const std::string& text) { return plainSigns(text).find_first_of("+-") != std::string::npos; }

// Two coordinates in the words, wherever the first ends: the one place
// where both read. Without letters or marks ("35 40.770 139 45.633") the
// two halves take as many words each.
Refusal twoCoordinates(const std::string& text, const std::vector<std::string>& words, std::string* why) {
  const bool bare = plainSigns(text).find_first_not_of("0123456789.+- \t") == std::string::npos;
  std::vector<Position> found;
  std::string wrong;
  for (std::size_t k = 1; k < words.size(); ++k) {
    // Four bare words are split only at k = 2; an odd number of them fits no split.
    if (bare && 2 * k != words.size()) continue;
    const auto a = readCoordinate({words.begin(), words.begin() + k});
    const auto b = readCoordinate({words.begin() + k, words.end()});
    if (!a || !b) continue;
    std::string reason;
    // The reason is kept aside rather than put in *why, as another split may still succeed.
    if (const auto p = latLon(text, *a, *b, &reason))
      found.push_back(*p);
    else
      wrong = reason;
  }
  if (found.size() > 1)
    return refuse(why, text +
                           " reads as more than one position: mark the degrees, minutes and seconds "
                           "(35°40'46.2\") or give the hemisphere letters");
  if (found.size() == 1) return found.front();
  // A split that could be read but was refused, for two latitudes say, explains more than the
  // general message.
  if (!wrong.empty()) return refuse(why, wrong);
  return notAPosition(why, text);
}

// "35.5N139.5E" as "35.5N 139.5E": a capital hemisphere letter after a
// number or a mark, with a number after it, ends the first coordinate.
// (Not a small one: "1e5" is a number to strtod.)
std::vector<std::string> wordsOf(const std::string& text) {
  std::string spaced;
  for (std::size_t i = 0; i < text.size(); ++i) {
    spaced += text[i];
    // In "35.5N139.5E" the N stands between 5 and 1 and gets a blank after it; the last E has
    // nothing behind it. "54SUE8800050000" stays whole, as its S comes before a letter and its E
    // after one.
    const bool letter = std::string("NSEW").find(text[i]) != std::string::npos;
    if (letter && i > 0 && i + 1 < text.size() && !std::isalpha(static_cast<unsigned char>(text[i - 1])) &&
        !std::isspace(static_cast<unsigned char>(text[i - 1])) && std::isdigit(static_cast<unsigned char>(text[i + 1])))
      spaced += ' ';
  }
  return splitWords(spaced);
}

std::string trimmed(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

}  // namespace

std::optional<Position> parsePosition(const std::string& original, std::string* why) {
  const auto comma = original.find(',');
  if (comma != std::string::npos && original.find(',', comma + 1) == std::string::npos) {
    // Must come before the test for signs with letters: "-3.5e1,139" has a minus and an e, and
    // would be refused there.
    const auto north = plainNumber(original.substr(0, comma)), east = plainNumber(original.substr(comma + 1));
    if (north && east) return inRange(original, {*north, *east}, why);
  }
  const std::string text = trimmed(original);
  if (hasSign(text) && hasHemisphereLetter(text))
    return refuse(why, text + " has both signs and hemisphere letters: give one or the other");
  if (comma != std::string::npos) {
    if (original.find(',', comma + 1) != std::string::npos) return notAPosition(why, text);
    const auto a = readCoordinate(wordsOf(original.substr(0, comma)));
    const auto b = readCoordinate(wordsOf(original.substr(comma + 1)));
    if (!a || !b) return notAPosition(why, text);
    return latLon(text, *a, *b, why);
  }
  const std::vector<std::string> words = wordsOf(text);
  std::string joined;
  // Blanks do not matter to MGRS: "54S UE 88000 50000" becomes "54SUE8800050000".
  for (const std::string& word : words) joined += word;
  if (isMgrs(joined)) return fromMgrs(text, joined, why);
  if (words.size() == 3 && isUtmZone(words[0]) && isMetres(words[1]) && isMetres(words[2]))
    return fromUtm(text, words, why);
  // Empty text also ends here: with no words there is no split to try, and notAPosition answers.
  return twoCoordinates(text, words, why);
}

}  // namespace geo
