/*
 * Writes the quality and raised alarms as lines of words and reads them back. Fields are split at
 * spaces, so an unknown value is written as "-" to keep the later ones in place. An alarm's text
 * comes last because it contains spaces itself.
 */
#include "alerts_state.h"

#include "run_files.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <sstream>

namespace navsys {

namespace {

template <class T>
std::string field(const std::optional<T>& value) {
  if (!value) return "-";
  std::ostringstream text;
  text << *value;
  return text.str();
}

template <class T>
std::optional<T> readField(const std::string& text) {
  // Empty covers a line cut short: "quality 9" gives 9 satellites and leaves the other two
  // unknown.
  if (text == "-" || text.empty()) return std::nullopt;
  std::istringstream in(text);
  T value{};
  // Reading must end at the end of the text: "0.9" read as an int stops at the point and gives
  // nothing, not 0.
  if (!(in >> value) || !in.eof()) return std::nullopt;
  return value;
}

}  // namespace

std::string alertsPath(const std::string& run_dir) { return run_dir + "/alerts.state"; }

std::string alertsText(const FixQuality& q, const std::vector<Alarm>& raised) {
  std::string text = "quality " + field(q.satellites) + " " + field(q.hdop) + " " + field(q.quality) + "\n";
  for (const Alarm& a : raised) text += std::string("alarm ") + alarmWord(a.kind) + " " + a.since + " " + a.text + "\n";
  return text;
}

AlertsState parseAlerts(const std::string& text) {
  AlertsState state;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    std::string what;
    words >> what;
    if (what == "quality") {
      std::string satellites, hdop, quality;
      words >> satellites >> hdop >> quality;
      state.quality = {readField<int>(satellites), readField<double>(hdop), readField<int>(quality)};
    } else if (what == "alarm") {
      AlertsState::Raised a;
      words >> a.kind >> a.since;
      // Skips the space after the time, then takes the rest of the line, inner spaces included.
      std::getline(words >> std::ws, a.text);
      if (!a.since.empty()) state.alarms.push_back(a);
    }
  }
  return state;
}

std::optional<AlertsState> readAlerts(const std::string& run_dir) {
  try {
    const std::optional<FileText> file = readRunFile(alertsPath(run_dir));
    if (!file) return std::nullopt;
    return parseAlerts(file->text);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::string utcNow() {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

}  // namespace navsys
