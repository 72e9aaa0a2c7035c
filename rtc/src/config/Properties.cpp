// An ordered key/value table.
#include <rtc/Properties.h>

namespace RTC {

Properties::Properties(const char* const defaults[]) {
  if (defaults == nullptr) return;
  // Key, value pairs; a null or empty key ends the table. A key without its
  // value (a table cut short) is taken with an empty value.
  for (std::size_t i = 0; defaults[i] != nullptr && defaults[i][0] != '\0'; i += 2) {
    const char* value = defaults[i + 1];
    setProperty(defaults[i], value != nullptr ? value : "");
    if (value == nullptr) break;
  }
}

std::string Properties::getProperty(const std::string& key, const std::string& fallback) const {
  for (const auto& entry : entries_) {
    if (entry.first == key) return entry.second;
  }
  return fallback;
}

void Properties::setProperty(const std::string& key, const std::string& value) {
  for (auto& entry : entries_) {
    if (entry.first == key) {
      entry.second = value;
      return;
    }
  }
  entries_.emplace_back(key, value);
}

bool Properties::hasKey(const std::string& key) const {
  for (const auto& entry : entries_) {
    if (entry.first == key) return true;
  }
  return false;
}

}  // namespace RTC
