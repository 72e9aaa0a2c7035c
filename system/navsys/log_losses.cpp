/*
 * Adds up the fixes lost by all writers across their restarts and words the total for the status
 * line.
 */
#include "log_losses.h"

namespace navsys {

void LogLosses::look(const std::string& instance, long lost, const std::string& error) {
  Writer& w = writers_[instance];
  // A falling count means a restart, so the old count is put aside first: 5 and then 2 makes
  // before 5 and lost 2, 7 in all.
  if (lost < w.lost) w.before += w.lost;
  w.lost = lost;
  w.error = error;
}

long LogLosses::lost() const {
  long n = 0;
  for (const auto& entry : writers_) n += entry.second.before + entry.second.lost;
  return n;
}

bool LogLosses::failing() const {
  for (const auto& entry : writers_)
    if (!entry.second.error.empty()) return true;
  return false;
}

std::string LogLosses::note() const {
  const long n = lost();
  if (n == 0) return "";
  std::string error;
  for (const auto& entry : writers_)
    if (!entry.second.error.empty()) error = entry.second.error;
  const std::string count = std::to_string(n) + " fixes lost";
  return error.empty() ? "track log: " + count + ", writing again" : "track log: " + error + ", " + count;
}

}  // namespace navsys
