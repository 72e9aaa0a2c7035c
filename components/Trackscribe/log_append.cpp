#include "log_append.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

std::string logLine(double north, double east) {
  // "%lf" of a large value runs to hundreds of digits: size it first.
  const int size = std::snprintf(nullptr, 0, "%lf\t%lf\n", north, east);
  std::string line(static_cast<std::size_t>(size) + 1, '\0');
  std::snprintf(&line[0], line.size(), "%lf\t%lf\n", north, east);
  line.resize(static_cast<std::size_t>(size));
  return line;
}

namespace {

bool endsInsideALine(int fd) {
  struct stat st;
  if (fstat(fd, &st) != 0 || st.st_size == 0) return false;
  char last = '\n';
  return pread(fd, &last, 1, st.st_size - 1) == 1 && last != '\n';
}

}  // namespace

int appendLine(int fd, const std::string& line) {
  const std::string text = endsInsideALine(fd) ? "\n" + line : line;
  std::size_t written = 0;
  int err = 0;
  // One write in all but a call cut short by a signal; a second call after
  // a short one also tells why it fell short.
  while (written < text.size()) {
    const ssize_t n = write(fd, text.data() + written, text.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      err = n < 0 ? errno : EIO;
      break;
    }
    written += static_cast<std::size_t>(n);
  }
  if (err == 0) return 0;
  if (written > 0) {
    // Appending leaves the offset at the end of what this call wrote.
    const off_t end = lseek(fd, 0, SEEK_CUR);
    if (end >= static_cast<off_t>(written)) {
      if (ftruncate(fd, end - static_cast<off_t>(written)) != 0)
        std::fprintf(stderr, "Trackscribe: could not cut the torn line off the track log: %s\n", std::strerror(errno));
    }
  }
  return err;
}

std::string failureText(int err) {
  if (err == ENOSPC || err == EDQUOT) return "disk full";
  return std::strerror(err);
}
