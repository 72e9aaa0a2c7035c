// Where a system's Unix sockets live, and why one cannot be reached.
#include <rtc/detail/sockets.h>

#include <dirent.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace RTC {
namespace sockets {

// Picks the user's run directory, makes it closed to other users, and judges sockets and paths by
// owner, mode and a trial connect. The functions that return a reason give an empty string when
// they have nothing against the path; makePrivateDir returns false and fills error instead. No
// state is kept between calls, so an answer holds only for the moment it was asked. The last byte
// of sun_path is left for the closing zero: 108 bytes on Linux make kMaxPath 107.
const std::size_t kMaxPath = sizeof(sockaddr_un{}.sun_path) - 1;

namespace {

std::string userName(uid_t uid) {
  passwd entry{};
  passwd* found = nullptr;
  std::vector<char> buffer(4096);
  // A missing entry is no error to getpwuid_r: it returns 0 and leaves found null. The name points
  // into buffer, so it is copied out here.
  if (getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr) return entry.pw_name;
  return "uid " + std::to_string(uid);
}

std::string modeText(mode_t mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

// Works on the text alone: /a/b gives /a, /a gives /, and a bare name gives a dot. The root and
// the dot are their own parents, which is how the climbing loops know to stop.
std::string parentOf(const std::string& path) {
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Why `path` cannot be looked at, stat having said EACCES: the first
// directory on the way that this user may not enter, and whose it is.
std::string hiddenBy(const std::string& path) {
  std::string dir = parentOf(path);
  // Climbs while the next directory up is closed too. For /a/b/c/s with /a/b closed it starts at
  // /a/b/c, moves to /a/b, and stops there because /a can be entered.
  for (std::string up = parentOf(dir); up != dir && ::access(up.c_str(), X_OK) != 0; up = parentOf(dir)) dir = up;
  struct stat st;
  if (::stat(dir.c_str(), &st) != 0) return "permission denied (" + dir + " cannot be entered)";
  return "permission denied (" + dir + " belongs to " + userName(st.st_uid) + ")";
}

}  // namespace

std::string defaultRunDir() {
  if (const char* state = std::getenv("XDG_STATE_HOME"); state != nullptr && *state == '/')
    return std::string(state) + "/guidance/run";
  // Never a shared place such as /tmp: without a home there is no default.
  const std::string home = homeDir();
  return home.empty() ? std::string() : home + "/.local/state/guidance/run";
}

// HOME wins when it is absolute and is not looked up on disk; only the password entry's directory
// must exist.
std::string homeDir() {
  if (const char* home = std::getenv("HOME"); home != nullptr && *home == '/') return home;
  passwd entry{};
  passwd* found = nullptr;
  std::vector<char> buffer(4096);
  if (getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr ||
      found->pw_dir == nullptr || found->pw_dir[0] != '/')
    return "";
  // A system account's home is often a place that is not there
  // (/nonexistent): no home at all.
  struct stat st;
  if (::stat(found->pw_dir, &st) != 0 || !S_ISDIR(st.st_mode)) return "";
  return found->pw_dir;
}

// Resolves links first, then climbs from the entry until it meets a sticky folder of root's or has
// checked the home directory or the root. An empty result means that what it checked on the way
// belongs to this user or root and is closed to writing by group and others.
std::string untrusted(const std::string& path) {
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (resolved == nullptr) return "cannot look at " + path + ": " + std::strerror(errno);
  std::string at = resolved;
  std::free(resolved);
  const uid_t me = ::geteuid();
  const std::string home = homeDir();
  for (bool first = true;; first = false) {
    struct stat st;
    if (::lstat(at.c_str(), &st) != 0) return "cannot look at " + at + ": " + std::strerror(errno);
    // Above the entry itself, a sticky folder of root's keeps others from
    // renaming or replacing what is ours inside it; the entry itself must
    // be closed to them whatever its bits.
    if (!first && st.st_uid == 0 && S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX) != 0) return "";
    if (st.st_uid != me && st.st_uid != 0)
      return at + " belongs to " + userName(st.st_uid) + " (mode " + modeText(st.st_mode) + "), not to " +
             userName(me) + (me == 0 ? "" : " or root");
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0)
      return at + " is writable by others (mode " + modeText(st.st_mode) + ")";
    if (at == "/" || (!home.empty() && at == home)) return "";
    at = parentOf(at);
  }
}

std::string socketDir(const std::string& run_dir) { return run_dir + "/sockets"; }

std::string nameServerSocket(const std::string& socket_dir) { return socket_dir + "/names"; }

std::string nameServerAddress(const std::string& run_dir) { return "unix:" + nameServerSocket(socketDir(run_dir)); }

bool makePrivateDir(const std::string& dir, std::string& error, const std::string& what) {
  struct stat st;
  // lstat does not follow a link, so a link to a directory is refused further down as not a
  // directory.
  if (::lstat(dir.c_str(), &st) != 0) {
    if (errno != ENOENT) {
      error = "cannot use the " + what + " " + dir + ": " + (errno == EACCES ? hiddenBy(dir) : std::strerror(errno));
      return false;
    }
    const std::string parent = parentOf(dir);
    if (parent != dir && ::access(parent.c_str(), F_OK) != 0) {
      // Parents made on the way are the user's alone too.
      if (!makePrivateDir(parent, error, what)) return false;
    }
    // EEXIST is no failure, since another process may have made it after the first look; the
    // second lstat lets the checks below judge what is really there.
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
      error = "cannot make the " + what + " " + dir + ": " + std::strerror(errno);
      return false;
    }
    if (::lstat(dir.c_str(), &st) != 0) {
      error = "cannot use the " + what + " " + dir + ": " + std::strerror(errno);
      return false;
    }
  }
  if (!S_ISDIR(st.st_mode)) {
    error = "the " + what + " " + dir + " is not a directory";
    return false;
  }
  if (st.st_uid != ::geteuid()) {
    error = "the " + what + " " + dir + " belongs to " + userName(st.st_uid) + ", not to " + userName(::geteuid()) +
            ": choose another run directory";
    return false;
  }
  // Reached only once the owner is known to be this user. Mode 0755 leaves 055 under the mask and
  // is narrowed to 0700; 0700 needs no change.
  if ((st.st_mode & 077) != 0 && ::chmod(dir.c_str(), 0700) != 0) {
    error = "cannot close the " + what + " " + dir + " (mode " + modeText(st.st_mode) +
            ") to other users: " + std::strerror(errno);
    return false;
  }
  return true;
}

Probe probe(const std::string& path) {
  if (path.size() > kMaxPath) return Probe::Gone;
  // Non-blocking, so a full queue answers EAGAIN, reported as Busy, instead of holding the caller.
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return Probe::Listening;  // cannot tell: say nothing against it
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.c_str(), path.size());
  const int result = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  // Saved at once, as close may change errno.
  const int why = errno;
  ::close(fd);
  if (result == 0) return Probe::Listening;
  if (why == EAGAIN) return Probe::Busy;
  // A doubtful error such as EACCES counts as Listening, because removeStale deletes what is Gone.
  return why == ECONNREFUSED || why == ENOENT || why == ENOTDIR ? Probe::Gone : Probe::Listening;
}

int removeStale(const std::string& dir) {
  DIR* entries = ::opendir(dir.c_str());
  if (entries == nullptr) return 0;
  int removed = 0;
  while (const dirent* entry = ::readdir(entries)) {
    const std::string path = dir + "/" + entry->d_name;
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode)) continue;
    if (probe(path) == Probe::Gone && ::unlink(path.c_str()) == 0) ++removed;
  }
  ::closedir(entries);
  return removed;
}

std::string whyUnreachable(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) {
    if (errno == EACCES) return hiddenBy(path);
    return errno == ENOENT || errno == ENOTDIR ? "no such socket" : std::strerror(errno);
  }
  if (::access(path.c_str(), R_OK | W_OK) == 0) return "";
  return "permission denied (the socket belongs to " + userName(st.st_uid) + ")";
}

std::string notOurs(const std::string& path) {
  struct stat st;
  // A path that is not there gives an empty answer here, where whyUnreachable reports it.
  if (::stat(path.c_str(), &st) != 0) return errno == EACCES ? hiddenBy(path) : "";
  if (st.st_uid == ::geteuid()) return "";
  return "permission denied (" + path + " belongs to " + userName(st.st_uid) + ")";
}

}  // namespace sockets
}  // namespace RTC
