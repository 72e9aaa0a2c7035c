// The layer's log: one line per message on standard error, with the
// program's name and the level.
#ifndef RTC_SRC_LOG_H
#define RTC_SRC_LOG_H

#include <rtc/Config.h>

#include <string>

namespace RTC {
namespace log {

using Level = config::LogLevel;

void setLevel(Level level);
void setProgram(const std::string& name);
bool enabled(Level level);

void write(Level level, const char* format, ...) __attribute__((format(printf, 2, 3)));

}  // namespace log

#define RTC_LOG(level, ...)                                                                                      \
  do {                                                                                                           \
    if (::RTC::log::enabled(::RTC::log::Level::level)) ::RTC::log::write(::RTC::log::Level::level, __VA_ARGS__); \
  } while (0)

}  // namespace RTC

#endif
