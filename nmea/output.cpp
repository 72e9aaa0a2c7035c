/*
 * Sends text to standard output or to a temporary file that takes its final name only in commit().
 * A non-empty temp_ means there is a temporary file still to be removed, and a null file_ makes
 * write() and commit() return false. Callers write, then commit; without a successful commit the
 * destructor deletes the file.
 */
#include "nmea/output.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace nmea {

output::output(std::string path) : path_(std::move(path)) {
  if (path_.empty() || path_ == "-") {
    path_.clear();
    file_ = stdout;
    return;
  }
  std::vector<char> name(path_.begin(), path_.end());
  // mkstemp needs six X at the end and overwrites them in place, hence the writable buffer with
  // its own terminating zero.
  for (char c : std::string(".XXXXXX")) name.push_back(c);
  name.push_back('\0');
  int fd = ::mkstemp(name.data());
  if (fd < 0) {
    fail("cannot create " + path_);
    return;
  }
  temp_ = name.data();
  // mkstemp makes the file private; give it the usual mode instead.
  mode_t mask = ::umask(0);
  ::umask(mask);
  ::fchmod(fd, 0666 & ~mask);
  file_ = ::fdopen(fd, "w");
  if (!file_) {
    ::close(fd);
    fail("cannot write " + path_);
  }
}

output::~output() {
  if (!temp_.empty()) {
    if (file_) std::fclose(file_);
    ::unlink(temp_.c_str());
  }
}

bool output::fail(const std::string& what) {
  // Keeps the first failure, since later ones usually follow from it.
  if (error_.empty()) error_ = what + ": " + std::strerror(errno);
  return false;
}

bool output::write(const std::string& text) {
  if (!file_) return false;
  if (std::fwrite(text.data(), 1, text.size(), file_) != text.size())
    return fail("cannot write " + (path_.empty() ? std::string("standard output") : path_));
  return true;
}

bool output::commit() {
  if (!file_) return false;
  std::string name = path_.empty() ? std::string("standard output") : path_;
  if (std::fflush(file_) != 0 || std::ferror(file_)) return fail("cannot write " + name);
  if (temp_.empty()) return true;
  std::FILE* f = file_;
  // Cleared before fclose, which ends the stream even when it fails, so the destructor cannot
  // close it twice; temp_ stays set so that the file is still removed.
  file_ = nullptr;
  if (std::fclose(f) != 0) return fail("cannot write " + name);
  if (::rename(temp_.c_str(), path_.c_str()) != 0) return fail("cannot rename " + temp_ + " to " + path_);
  temp_.clear();
  return true;
}

}  // namespace nmea
