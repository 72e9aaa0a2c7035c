/*
 * Picks two counters out of the components' last known status and words them for the status line,
 * leaving out a counter that was not found.
 */
#include "fix_counts.h"

#include <cstdlib>

namespace navsys {

std::string fixCountsText(std::optional<long> came, std::optional<long> logged) {
  std::string text = came ? "fixes " + std::to_string(*came) : std::string();
  if (logged) text += (text.empty() ? "logged " : ", logged ") + std::to_string(*logged);
  return text;
}

std::string fixCountsNote(const Run& run, const Answers& answers) {
  std::optional<long> came, logged;
  for (const Component& c : run.system.components) {
    const auto properties = answers.properties.find(run.instanceOf(c.type));
    if (properties == answers.properties.end()) continue;
    for (const auto& [name, value] : properties->second) {
      // Text that does not begin with a number reads as 0 and still counts as known. With several
      // components reporting it, the last one wins.
      if (name == "gps.fixes") came = std::strtol(value.c_str(), nullptr, 10);
      if (name == "track_log.logged") logged = std::strtol(value.c_str(), nullptr, 10);
    }
  }
  if (!came && !logged) return {};
  return fixCountsText(came, logged);
}

}  // namespace navsys
