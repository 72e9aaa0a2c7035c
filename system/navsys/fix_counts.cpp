#include "fix_counts.h"

#include <cstdlib>

namespace navsys {

std::string fixCountsText(std::optional<long> came, std::optional<long> logged) {
  std::string text = came ? "fixes " + std::to_string(*came) : std::string();
  if (logged) text += (text.empty() ? "logged " : ", logged ") + std::to_string(*logged);
  return text;
}

std::string FixCounts::look(Run& run) {
  for (const Component& c : run.system.components) {
    const auto known = counts_.find(c.type);
    if (known != counts_.end() && !known->second) continue;
    const std::string instance = run.instanceOf(c.type);
    if (instance.empty()) continue;
    try {
      bool keeps = false;
      for (const auto& [name, value] : run.client().profile(instance).properties) {
        if (name == "gps.fixes") came_ = std::strtol(value.c_str(), nullptr, 10);
        if (name == "track_log.logged") logged_ = std::strtol(value.c_str(), nullptr, 10);
        keeps = keeps || name == "gps.fixes" || name == "track_log.logged";
      }
      counts_[c.type] = keeps;
    } catch (const rtc_client::Error&) {
      // Not answering now (restarting): the last counts stand.
    }
  }
  if (!came_ && !logged_) return {};
  return fixCountsText(came_, logged_);
}

}  // namespace navsys
