/*
 * Builds each log line from the program's name, the level and a printf-style message, and sends it
 * to standard error. The level is an atomic, so a disabled message costs one load and no lock; the
 * name has its own mutex because it is a string that may be replaced while other threads log.
 */
#include "base/log.h"

#include <unistd.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <mutex>

namespace RTC {
namespace log {

namespace {
std::atomic<int> g_level{static_cast<int>(Level::Info)};
std::mutex g_name_mutex;
std::string g_program = "rtc";

const char* levelName(Level level) {
  switch (level) {
    case Level::Error:
      return "error";
    case Level::Warn:
      return "warning";
    case Level::Info:
      return "info";
    case Level::Debug:
      return "debug";
  }
  return "?";
}

}  // namespace

void setLevel(Level level) { g_level = static_cast<int>(level); }

void setProgram(const std::string& name) {
  std::lock_guard<std::mutex> lock(g_name_mutex);
  g_program = name;
}

bool enabled(Level level) { return static_cast<int>(level) <= g_level.load(); }

// Does not check the level itself; RTC_LOG does that before it evaluates the arguments. A message
// longer than 1023 bytes is cut there.
void write(Level level, const char* format, ...) {
  char message[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(message, sizeof message, format, args);
  va_end(args);
  std::string line;
  {
    std::lock_guard<std::mutex> lock(g_name_mutex);
    line = g_program;
  }
  line += ": ";
  line += levelName(level);
  line += ": ";
  line += message;
  line += '\n';
  // One write, so that lines of several threads never mix.
  ssize_t ignored = ::write(STDERR_FILENO, line.data(), line.size());
  (void)ignored;
}

}  // namespace log
}  // namespace RTC
