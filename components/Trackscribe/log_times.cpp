#include "log_times.h"

#include "log_append.h"
#include "track_times.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

long LineCounter::linesTo(int fd, off_t end) {
  struct stat st {};
  char last = 0;
  // Counted anew when the log is another file, or shorter, or no longer
  // has a newline where the count stopped (cut and written again).
  const bool same = fstat(fd, &st) == 0 && st.st_dev == device_ && st.st_ino == inode_ && end >= counted_ &&
                    (counted_ == 0 || (pread(fd, &last, 1, counted_ - 1) == 1 && last == '\n'));
  if (!same) {
    device_ = st.st_dev;
    inode_ = st.st_ino;
    counted_ = 0;
    lines_ = 0;
  }
  char buffer[65536];
  long lines = lines_;
  off_t at = counted_, newline_end = counted_;
  while (at < end) {
    const ssize_t n = pread(fd, buffer, static_cast<std::size_t>(std::min<off_t>(end - at, sizeof buffer)), at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    for (ssize_t i = 0; i < n; ++i)
      if (buffer[i] == '\n') {
        ++lines;
        newline_end = at + i + 1;
      }
    at += n;
  }
  // The next count starts after the last newline: nothing after it is counted.
  counted_ = newline_end;
  lines_ = lines;
  return lines;
}

namespace {

// The log line named by the times file's last whole line, 0 when none.
long lastTimedLine(int fd) {
  struct stat st;
  if (fstat(fd, &st) != 0 || st.st_size == 0) return 0;
  char tail[128];
  const off_t from = std::max<off_t>(0, st.st_size - static_cast<off_t>(sizeof tail));
  const ssize_t n = pread(fd, tail, static_cast<std::size_t>(st.st_size - from), from);
  if (n <= 0) return 0;
  std::string text(tail, static_cast<std::size_t>(n));
  text.erase(text.rfind('\n') == std::string::npos ? 0 : text.rfind('\n'));  // a torn end is no line
  const std::string lastLine = text.substr(text.rfind('\n') == std::string::npos ? 0 : text.rfind('\n') + 1);
  long line = 0;
  std::string time;
  return readTimesLine(lastLine, &line, &time) ? line : 0;
}

}  // namespace

TimeWritten appendTime(const char* name, long line, std::chrono::system_clock::time_point time) {
  TimeWritten written;
  const LogFile file = openLog(name);
  if (file.fd < 0) {
    written.error = file.kind != nullptr ? refusalText(name, file)
                                         : "cannot open " + std::string(name) + ": " + failureText(file.err);
    return written;
  }
  const long last = lastTimedLine(file.fd);
  int err = 0;
  if (last >= line) {
    written.stale = last;
    if (ftruncate(file.fd, 0) != 0) err = errno;
  }
  if (err == 0) err = appendLine(file.fd, timesLine(line, time));
  if (::close(file.fd) != 0 && err == 0) err = errno;
  if (err != 0) written.error = "cannot write " + std::string(name) + ": " + failureText(err);
  return written;
}
