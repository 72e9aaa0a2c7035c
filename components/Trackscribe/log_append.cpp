#include "log_append.h"

#include "file_kind.h"

#include <fcntl.h>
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

// What stands where the log belongs when it is not a regular file.
const char* kindOf(mode_t mode) { return S_ISREG(mode) ? nullptr : fileKind(mode); }

bool endsInsideALine(int fd) {
  struct stat st;
  if (fstat(fd, &st) != 0 || st.st_size == 0) return false;
  char last = '\n';
  return pread(fd, &last, 1, st.st_size - 1) == 1 && last != '\n';
}

}  // namespace

LogFile openLog(const char* name) {
  LogFile log;
  log.fd = ::open(name, O_RDWR | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600);
  struct stat st;
  if (log.fd < 0) {
    log.err = errno;
    // A symlink or a directory fails to open: say which it is.
    if (lstat(name, &st) == 0) log.kind = kindOf(st.st_mode);
    return log;
  }
  if (fstat(log.fd, &st) != 0) {
    log.err = errno;
  } else {
    log.kind = kindOf(st.st_mode);
  }
  if (log.err != 0 || log.kind != nullptr) {
    ::close(log.fd);
    log.fd = -1;
  }
  return log;
}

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

std::string refusalText(const std::string& name, const LogFile& log) {
  if (log.kind != nullptr) return name + " is " + log.kind + ", not a file";
  return failureText(log.err);
}

std::string failureText(int err) {
  if (err == ENOSPC || err == EDQUOT) return "disk full";
  return std::strerror(err);
}
