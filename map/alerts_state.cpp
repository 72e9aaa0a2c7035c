/*
 * Turns the text of the alerts file into an AlertsState, and the quality part of that into one
 * line for display. Parsing goes line by line and stops at the first bad one, giving its number
 * and no partial result. Empty lines are skipped but still counted, so the number matches the
 * file.
 */
#include "alerts_state.h"

#include "state_lines.h"

#include <sstream>

namespace navmap {

namespace {

// "-" for unknown; false when the word is neither that nor a number.
template <typename T, typename Read>
bool known(const std::string& word, std::optional<T>* out, Read read) {
  // Leaves *out as it was, which in a fresh AlertsState is empty.
  if (word == "-") return true;
  const auto value = read(word);
  if (!value) return false;
  *out = static_cast<T>(*value);
  return true;
}

}  // namespace

std::optional<AlertsState> parseAlertsState(const std::string& text, std::string* why) {
  AlertsState alerts;
  std::istringstream in(text);
  int number = 0;
  for (std::string line; std::getline(in, line);) {
    ++number;
    if (line.compare(0, 8, "quality ") == 0) {
      const std::vector<std::string> f = splitLine(line, 3);
      // Splitting stops after three cuts, so surplus words stay in the last field, where a space
      // betrays them.
      const bool whole = f.size() == 4 && f[3].find(' ') == std::string::npos;
      if (!whole || !known(f[1], &alerts.satellites, wholeInteger) || !known(f[2], &alerts.hdop, wholeNumber) ||
          !known(f[3], &alerts.quality, wholeInteger)) {
        refuse(why, number, "not \"quality SATELLITES HDOP QUALITY\": " + line);
        return std::nullopt;
      }
      alerts.quality_known = true;
    } else if (line.compare(0, 6, "alarm ") == 0) {
      const std::vector<std::string> f = splitLine(line, 3);
      if (f.size() < 3 || f[1].empty() || f[2].empty()) {
        refuse(why, number, "not \"alarm KIND SINCE TEXT\": " + line);
        return std::nullopt;
      }
      // The text may contain spaces, or be missing altogether.
      alerts.alarms.push_back({f[1], f[2], f.size() > 3 ? f[3] : std::string()});
    } else if (!line.empty()) {
      refuse(why, number, "neither a quality nor an alarm line: " + line);
      return std::nullopt;
    }
  }
  return alerts;
}

std::string qualityText(const AlertsState& alerts) {
  std::string text;
  // Puts the comma only between parts, whichever are present.
  auto add = [&](const std::string& part) { text += (text.empty() ? "" : ", ") + part; };
  if (alerts.satellites) add(std::to_string(*alerts.satellites) + " satellites");
  if (alerts.hdop) {
    char hdop[32];
    std::snprintf(hdop, sizeof hdop, "HDOP %.1f", *alerts.hdop);
    add(hdop);
  }
  if (alerts.quality) add("quality " + std::to_string(*alerts.quality));
  return text;
}

}  // namespace navmap
