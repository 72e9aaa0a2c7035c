// When the lines of the programs' logs came. The programs write their
// consoles straight into their logs, which stay as they wrote them; navsys
// up looks at the logs once a second and notes beside each log X.log, in
// X.times, how far it had grown by when: lines "BYTES SECONDS", SECONDS
// since the epoch. A line's time is that of the first look that saw it
// whole, a second late at most.
#ifndef NAVSYS_LOG_TIMES_H
#define NAVSYS_LOG_TIMES_H

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace navsys {

// "DIR/logs/X.times" of "DIR/logs/X.log".
std::string timesPathOf(const std::string& log);

// navsys up's looks at the logs of a directory.
class LogTimes {
 public:
  explicit LogTimes(std::string logs_dir) : dir_(std::move(logs_dir)) {}
  // Notes the size of each log that has grown since the last look.
  void look();

 private:
  std::string dir_;
  std::map<std::string, std::uintmax_t> sizes_;
  bool told_ = false;  // a times file that cannot be written, said once
};

struct LogMark {
  std::uintmax_t bytes = 0;
  double at = 0;  // seconds since the epoch
};

// The marks of a log, in order; none when it has no times file (a log of
// a navsys before them, or not looked at yet).
std::vector<LogMark> readLogTimes(const std::string& log);

// When the line that ends at byte `end` of the log came: the first mark
// that holds it; nothing when no mark does yet.
std::optional<double> lineTime(const std::vector<LogMark>& marks, std::uintmax_t end);

// "15:40:02", local time; "--:--:--" when it is not known.
std::string lineTimeText(std::optional<double> at);

}  // namespace navsys

#endif
