/*
 * Writes and reads the text that pairs line numbers of a log with UTC times, kept under the log's
 * name plus a suffix. timesLine builds an entry on utcText, and readTimesLine accepts just that
 * form, so a change to one needs the same change in the other. readTimes applies it to a whole
 * file and collects the numbers of lines it refuses; lineRanges shortens such lists for display.
 */
#include "track_times.h"

#include <time.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>

std::string timesPathOf(const std::string& log) { return log + ".times"; }

std::string utcText(std::chrono::system_clock::time_point time) {
  using namespace std::chrono;
  const auto ms = duration_cast<milliseconds>(time.time_since_epoch()).count();
  // Floor division, so a time before 1970 keeps its milliseconds positive.
  long long seconds = ms / 1000, rest = ms % 1000;
  // For -1 ms the division gives 0 and -1, which becomes second -1 with 999 ms.
  if (rest < 0) {
    rest += 1000;
    --seconds;
  }
  const time_t whole = static_cast<time_t>(seconds);
  struct tm utc;
  gmtime_r(&whole, &utc);
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03lldZ", utc.tm_year + 1900, utc.tm_mon + 1,
                utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, rest);
  return text;
}

std::string timesLine(long line, std::chrono::system_clock::time_point time) {
  return std::to_string(line) + " " + utcText(time) + "\n";
}

// Takes the line without its newline; line and time are set only on success.
bool readTimesLine(const std::string& text, long* line, std::string* time) {
  const auto blank = text.find(' ');
  // At most 18 digits, which a 64-bit long holds without overflow.
  if (blank == 0 || blank == std::string::npos || blank > 18) return false;
  // strtol alone would also accept a sign or leading blanks.
  for (std::size_t i = 0; i < blank; ++i)
    if (!std::isdigit(static_cast<unsigned char>(text[i]))) return false;
  const long number = std::strtol(text.c_str(), nullptr, 10);
  if (number < 1) return false;
  // The shape of utcText's text: a digit where it has one, else its character.
  static const char shape[] = "0000-00-00T00:00:00.000Z";
  const std::string when = text.substr(blank + 1);
  if (when.size() != sizeof shape - 1) return false;
  for (std::size_t i = 0; i < when.size(); ++i) {
    const bool digit = std::isdigit(static_cast<unsigned char>(when[i])) != 0;
    if (shape[i] == '0' ? !digit : when[i] != shape[i]) return false;
  }
  *line = number;
  *time = when;
  return true;
}

TrackTimes readTimes(const std::string& text) {
  TrackTimes times;
  long number = 0;
  // Text after the last newline is never looked at, so an entry cut off while being written is
  // neither used nor reported.
  for (std::size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    ++number;
    long line = 0;
    std::string time;
    if (!readTimesLine(text.substr(start, end - start), &line, &time)) {
      times.unreadable.push_back(number);
      continue;
    }
    times.at[line] = time;
    // The highest line number, not the one read last.
    if (line > times.last) times.last = line;
  }
  return times;
}

// Expects ascending numbers. For 5, 6, 7, 9 the inner loop stops at 7, giving "5-7", and the next
// round adds ", 9".
std::string lineRanges(const std::vector<long>& lines) {
  std::string text;
  for (std::size_t i = 0; i < lines.size();) {
    std::size_t j = i;
    while (j + 1 < lines.size() && lines[j + 1] == lines[j] + 1) ++j;
    if (!text.empty()) text += ", ";
    text += std::to_string(lines[i]);
    if (j > i) text += "-" + std::to_string(lines[j]);
    i = j + 1;
  }
  return text;
}
