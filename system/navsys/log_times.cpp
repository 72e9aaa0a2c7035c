/*
 * Keeps a record of how far each log had grown by when, and dates log lines from it.
 * LogTimes::look appends a mark of size and time whenever a log's size has changed; readLogTimes
 * reads the marks back, and lineTime picks the one that covers a line's last byte. The logs
 * themselves are never written to, so the two sides share nothing but the times files.
 */
#include "log_times.h"

#include "run.h"
#include "run_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <sstream>

namespace navsys {

namespace fs = std::filesystem;

std::string timesPathOf(const std::string& log) { return fs::path(log).replace_extension(".times").string(); }

void LogTimes::look() {
  const double now = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(dir_, error)) {
    if (entry.path().extension() != ".log" || !entry.is_regular_file(error) || entry.is_symlink(error)) continue;
    const std::uintmax_t size = entry.file_size(error);
    if (error) continue;
    // A log not seen before starts at 0, so an empty one gets no mark until something is written
    // to it. A log that shrinks is marked too, as the test is for a different size.
    std::uintmax_t& known = sizes_[entry.path().string()];
    if (size == known) continue;
    // Stored before the write, so a mark that fails is not tried again until the size changes.
    known = size;
    char line[64];
    const int n = std::snprintf(line, sizeof line, "%ju %.3f\n", size, now);
    try {
      const int fd = openRunFile(timesPathOf(entry.path().string()), O_WRONLY | O_CREAT | O_APPEND);
      // A short write counts as a failure too.
      const bool written = ::write(fd, line, static_cast<std::size_t>(n)) == n;
      ::close(fd);
      if (!written) throw std::runtime_error("cannot write " + timesPathOf(entry.path().string()));
    } catch (const std::exception& e) {
      // Warned of once for all logs, while the loop goes on to the others.
      if (!told_) warn(std::string(e.what()) + "; navsys logs shows no time for its lines");
      told_ = true;
    }
  }
}

std::vector<LogMark> readLogTimes(const std::string& log) {
  std::vector<LogMark> marks;
  std::optional<FileText> file;
  try {
    file = readRunFile(timesPathOf(log));
  } catch (const std::exception&) {
    return marks;  // not a file: no times
  }
  if (!file) return marks;
  std::istringstream in(file->text);
  // Reading stops at the first pair that does not parse; the marks before it are kept.
  for (LogMark m; in >> m.bytes >> m.at;) marks.push_back(m);
  // What came after the last look (the take-down's lines): by the log's
  // last change.
  struct stat info;
  // Without marks none is added here, so a log with no times file stays undated. lstat keeps a
  // symbolic link from being taken for the log.
  if (!marks.empty() && ::lstat(log.c_str(), &info) == 0 && S_ISREG(info.st_mode))
    marks.push_back({static_cast<std::uintmax_t>(info.st_size),
                     static_cast<double>(info.st_mtim.tv_sec) + static_cast<double>(info.st_mtim.tv_nsec) / 1e9});
  return marks;
}

std::optional<double> lineTime(const std::vector<LogMark>& marks, std::uintmax_t end) {
  // With marks at 100 and 250 bytes, a line ending at byte 180 gets the time of the second; one
  // ending at 300 gets none.
  const auto found = std::find_if(marks.begin(), marks.end(), [end](const LogMark& m) { return m.bytes >= end; });
  if (found == marks.end()) return std::nullopt;
  return found->at;
}

std::string lineTimeText(std::optional<double> at) {
  if (!at) return "--:--:--";
  const time_t seconds = static_cast<time_t>(*at);
  tm parts{};
  localtime_r(&seconds, &parts);
  char text[16];
  std::strftime(text, sizeof text, "%H:%M:%S", &parts);
  return text;
}

}  // namespace navsys
