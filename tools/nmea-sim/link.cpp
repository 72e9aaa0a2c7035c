/*
 * Ties a symbolic link to the life of an object: the constructor makes it and the destructor takes
 * it away. An empty path_ stands for no link.
 */
#include "link.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <vector>

TerminalLink::TerminalLink(std::string path, std::string target) : path_(std::move(path)), target_(std::move(target)) {
  if (path_.empty()) return;
  std::string what = "cannot link " + path_ + " to " + target_;
  struct stat st;
  // lstat looks at the link itself, so a dangling one is found too.
  if (::lstat(path_.c_str(), &st) == 0) {
    if (!S_ISLNK(st.st_mode)) {
      path_.clear();
      throw std::runtime_error(what + ": it exists and is not a symbolic link");
    }
    ::unlink(path_.c_str());
  }
  if (::symlink(target_.c_str(), path_.c_str()) != 0) {
    path_.clear();
    throw std::runtime_error(what + ": " + std::strerror(errno));
  }
}

TerminalLink::~TerminalLink() {
  if (path_.empty()) return;
  // The spare room lets a longer link text that merely begins with target_ compare unequal.
  std::vector<char> points_to(target_.size() + 2);
  ssize_t n = ::readlink(path_.c_str(), points_to.data(), points_to.size());
  if (n >= 0 && std::string(points_to.data(), n) == target_) ::unlink(path_.c_str());
}
