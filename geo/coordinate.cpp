/*
 * Joins the words of one latitude or longitude into a single string, and has DMS decode it into
 * signed degrees and an axis. readCoordinate first sets aside a lone hemisphere letter, then joins
 * the rest, and brings signs and the minutes' letter into the form DMS reads. Inner signs and
 * unsound colons are refused before Decode is called, because it would misread some of them and
 * crash on others. Text that cannot be read gives nullopt.
 */
#include "coordinate.h"

#include <GeographicLib/DMS.hpp>

#include <algorithm>
#include <cctype>
#include <cmath>

namespace geo {

namespace {

bool isLoneLetter(const std::string& word) { return word.size() == 1 && isHemisphereLetter(word[0]); }

bool endsInNumber(const std::string& text) {
  return !text.empty() && (std::isdigit(static_cast<unsigned char>(text.back())) || text.back() == '.');
}

// "40.770m" as "40.770'": DMS has no letter for minutes.
std::string minutesLetter(std::string text) {
  for (std::size_t i = 1; i < text.size(); ++i)
    if (text[i] == 'm' && endsInNumber(text.substr(0, i))) text[i] = '\'';
  return text;
}

// "35:40:46.2N": the colon form has three numbers at most and nothing but
// numbers between its colons. DMS reads colons beside marks too ("1d1:1"
// is 1°1'1"), and GeographicLib 2.1 crashes on some of those (1"1:1:1) and
// on more than three numbers (4:15:5:4:15:43).
bool soundColons(const std::string& text) {
  const auto colons = std::count(text.begin(), text.end(), ':');
  if (colons == 0) return true;
  if (colons > 2) return false;
  std::size_t first = 0, last = text.size();
  if (first < last && (text[first] == '-' || text[first] == '+')) ++first;
  if (first < last && isHemisphereLetter(text[first])) ++first;
  if (first < last && isHemisphereLetter(text[last - 1])) --last;
  // In "-35:40:46.2N" the sign and the N are set aside, and the first other character found is
  // that N, at last. If none is found, npos is the largest value and passes too.
  return first < last && text.find_first_not_of("0123456789.:", first) >= last;
}

}  // namespace

std::string plainSigns(std::string text) {
  static const char* const minus[] = {"\u2212", "\u2010", "\u2011", "\u2013", "\u2014", "\u2796"};
  for (const std::string sign : minus)
    for (std::size_t at; (at = text.find(sign)) != std::string::npos;) text.replace(at, sign.size(), "-");
  const std::string plus = "\u2795";
  for (std::size_t at; (at = text.find(plus)) != std::string::npos;) text.replace(at, plus.size(), "+");
  return text;
}

// std::string's find does not match the terminator, as strchr would, so '\0' is no letter.
bool isHemisphereLetter(char c) { return std::string("NSEWnsew").find(c) != std::string::npos; }

std::vector<std::string> splitWords(const std::string& text) {
  std::vector<std::string> words;
  std::string word;
  // The added blank ends the last word.
  for (char c : text + ' ') {
    if (!std::isspace(static_cast<unsigned char>(c))) {
      word += c;
    } else if (!word.empty()) {
      words.push_back(word);
      word.clear();
    }
  }
  return words;
}

std::optional<Coordinate> readCoordinate(const std::vector<std::string>& words) {
  std::size_t first = 0, last = words.size();
  std::string before, after;  // a hemisphere letter standing alone
  // The size test leaves at least one word for the number.
  if (last - first > 1 && isLoneLetter(words[first])) before = words[first++];
  if (last - first > 1 && before.empty() && isLoneLetter(words[last - 1])) after = words[--last];
  if (first == last) return std::nullopt;
  std::string text;
  for (std::size_t i = first; i < last; ++i) {
    // A letter is taken from one end only: in "N 35 E" the E is still here and refuses the whole.
    if (isLoneLetter(words[i])) return std::nullopt;
    // Degrees, minutes and seconds split by blanks are DMS's colon form.
    if (endsInNumber(text)) text += ':';
    // "35" and "40.770" become "35:40.770"; after "35°" no colon is needed.
    text += words[i];
  }
  text = minutesLetter(plainSigns(before + text + after));
  if (text.find_first_of("+-", 1) != std::string::npos || !soundColons(text)) return std::nullopt;
  GeographicLib::DMS::flag flag;
  double degrees;
  try {
    degrees = GeographicLib::DMS::Decode(text, flag);
  } catch (const std::exception&) {
    return std::nullopt;
  }
  // A NaN would pass a range test made with < and >, so it stops here.
  if (!std::isfinite(degrees)) return std::nullopt;
  const Axis axis = flag == GeographicLib::DMS::LATITUDE    ? Axis::latitude
                    : flag == GeographicLib::DMS::LONGITUDE ? Axis::longitude
                                                            : Axis::none;
  return Coordinate{degrees, axis};
}

}  // namespace geo
