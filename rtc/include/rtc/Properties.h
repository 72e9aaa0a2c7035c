// An ordered key/value table: a component's profile, the configuration.
#ifndef RTC_PROPERTIES_H
#define RTC_PROPERTIES_H

#include <string>
#include <utility>
#include <vector>

namespace RTC {

class Properties {
 public:
  Properties() = default;
  // From a table of key, value, key, value, ..., ending with a null key
  // (or an empty string key, as profile tables are often written).
  explicit Properties(const char* const defaults[]);

  std::string getProperty(const std::string& key, const std::string& fallback = "") const;
  void setProperty(const std::string& key, const std::string& value);
  bool hasKey(const std::string& key) const;
  // Entries in the order they were first set.
  const std::vector<std::pair<std::string, std::string>>& entries() const { return entries_; }

 private:
  std::vector<std::pair<std::string, std::string>> entries_;
};

}  // namespace RTC

#endif
