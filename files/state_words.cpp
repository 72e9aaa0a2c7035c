/*
 * Cuts a line into words at single blanks, and reads a word as a number only when the number
 * reaches its end; otherwise the result is nullopt, not a partial value.
 */
#include "state_words.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>

namespace state_words {

// With words = 2, "a b c d" gives "a", "b", "c d", while "a b" gives just two elements.
std::vector<std::string> splitLine(const std::string& line, int words) {
  std::vector<std::string> out;
  std::size_t at = 0;
  for (int i = 0; i < words && at <= line.size(); ++i) {
    const std::size_t end = line.find(' ', at);
    out.push_back(line.substr(at, end == std::string::npos ? std::string::npos : end - at));
    if (end == std::string::npos) return out;
    at = end + 1;
  }
  out.push_back(at <= line.size() ? line.substr(at) : std::string());
  return out;
}

std::optional<double> wholeNumber(const std::string& text) {
  // strtod would stop at once on the terminator and pass for 0.
  if (text.empty()) return std::nullopt;
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  if (*end != '\0' || !std::isfinite(value)) return std::nullopt;
  return value;
}

std::optional<int> wholeInteger(const std::string& text) {
  if (text.empty()) return std::nullopt;
  char* end = nullptr;
  errno = 0;
  const long value = std::strtol(text.c_str(), &end, 10);
  // errno shows overflow of long, the bounds that of int.
  if (*end != '\0' || errno != 0 || value < INT_MIN || value > INT_MAX) return std::nullopt;
  return static_cast<int>(value);
}

}  // namespace state_words
