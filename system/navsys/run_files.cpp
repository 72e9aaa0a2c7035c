/*
 * Opens, reads and replaces files relative to a descriptor of their parent directory, so the kind
 * check and the work on the file happen in one and the same directory. openParent gets that
 * descriptor for the functions that take a run path. Reading goes through openRunFile, which hands
 * back a descriptor only once it has proved to be a regular file. Writing and copying differ only
 * in the callback they give putInPlace, which fills a temporary file and renames it over the
 * target. Failures come out as std::runtime_error, while a file that is merely absent is told by a
 * return value.
 */
#include "run_files.h"

#include "file_kind.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <stdexcept>

namespace navsys {

namespace {

// Works on the text alone: "/run/a" gives "/run", "/a" gives "/", and a bare "a" gives "." so that
// the result can always be opened.
std::string parentOf(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string nameOf(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::runtime_error wrongKind(const std::string& path, mode_t mode) {
  return std::runtime_error(path + " is " + fileKind(mode) + ", not a regular file");
}

// Owns one descriptor and closes it on every way out, exceptions included. It takes -1 too, so a
// failed open can be wrapped first and tested afterwards; a copy would close the same number
// twice.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// The directory `path` is in, itself not reached through a link at its
// last step; -1 with errno ENOENT when it is not there.
int openParent(const std::string& path) {
  const std::string dir = parentOf(path);
  // O_PATH needs no read permission on the directory and is enough for the *at calls. O_NOFOLLOW
  // guards the last step only; links further up the path are still followed.
  const int fd = ::open(dir.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd >= 0 || errno == ENOENT) return fd;
  const int err = errno;
  struct stat st;
  // lstat describes the link itself rather than what it leads to, so the message names what really
  // stands there.
  if ((err == ELOOP || err == ENOTDIR) && ::lstat(dir.c_str(), &st) == 0)
    throw std::runtime_error(dir + " is " + fileKind(st.st_mode) + ", not a directory");
  throw std::runtime_error("cannot open the directory " + dir + ": " + std::strerror(err));
}

// Writes `path` anew through PATH.new, as writeRunFile says.
void putInPlace(const std::string& path, mode_t mode, const std::function<void(int fd)>& fill) {
  const Descriptor dir(openParent(path));
  if (dir.get() < 0) throw std::runtime_error("cannot write " + path + ": " + std::strerror(errno));
  const std::string name = nameOf(path);
  const std::string temporary = name + ".new";
  int fd = -1;
  // Two attempts at most: the first EEXIST removes what has the name and tries again, a second one
  // gives up. O_EXCL ensures that the file filled below is one made here.
  for (int attempt = 0; fd < 0; ++attempt) {
    fd = ::openat(dir.get(), temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd >= 0) break;
    const int err = errno;
    // One an earlier navsys left, or something put there: gone, whatever
    // it leads to.
    if (err != EEXIST || attempt > 0 || ::unlinkat(dir.get(), temporary.c_str(), 0) != 0)
      throw std::runtime_error("cannot make " + path + ".new: " + std::strerror(err == EEXIST ? errno : err));
  }
  try {
    fill(fd);
    // The umask may have cut the mode at openat: 0755 under a umask of 077 makes a 0700 file.
    // fchmod sets the full mode before the file gets its final name.
    if (::fchmod(fd, mode) != 0) throw std::runtime_error(std::string("chmod: ") + std::strerror(errno));
  } catch (const std::exception& error) {
    ::close(fd);
    ::unlinkat(dir.get(), temporary.c_str(), 0);
    throw std::runtime_error("cannot write " + path + ".new: " + error.what());
  }
  // A write error can show up as late as close, so the rename happens only after a clean one.
  // Until the rename succeeds the old target is untouched.
  if (::close(fd) != 0 || ::renameat(dir.get(), temporary.c_str(), dir.get(), name.c_str()) != 0) {
    const int err = errno;
    ::unlinkat(dir.get(), temporary.c_str(), 0);
    struct stat st;
    // A rename cannot put a file over a directory; naming the directory says more than the bare
    // error would.
    if (::fstatat(dir.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode))
      throw wrongKind(path, st.st_mode);
    throw std::runtime_error("cannot put " + path + " in place: " + std::strerror(err));
  }
}

// write may take less than it was given: if 4096 of 65536 bytes go out, the loop goes on with the
// remaining 61440. The exception carries only the system's reason, and putInPlace adds the path.
void writeAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw std::runtime_error(std::strerror(errno));
    data += n;
    size -= static_cast<std::size_t>(n);
  }
}

}  // namespace

// The caller owns the descriptor returned and must close it. It is blocking again by then, and
// O_CLOEXEC keeps it, with any lock taken on it, from programs started by exec.
int openRunFile(const std::string& path, int flags, mode_t mode) {
  const bool make = (flags & O_CREAT) != 0;
  const Descriptor dir(openParent(path));
  if (dir.get() < 0) {
    if (!make) return -1;
    throw std::runtime_error("cannot open " + path + ": " + std::strerror(errno));
  }
  const std::string name = nameOf(path);
  // Not blocking: a FIFO opened to be read would wait for a writer.
  const int fd = ::openat(dir.get(), name.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, mode);
  if (fd < 0) {
    const int err = errno;
    struct stat st;
    // Looks at what has the name before reporting the error, so that a link or a directory is
    // named as such instead of by an errno text.
    if (::fstatat(dir.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISREG(st.st_mode))
      throw wrongKind(path, st.st_mode);
    if (err == ENOENT && !make) {
      // The fstatat above may have overwritten errno, which callers are promised as ENOENT.
      errno = ENOENT;
      return -1;
    }
    throw std::runtime_error("cannot open " + path + ": " + std::strerror(err));
  }
  struct stat st {};
  // A FIFO opens without an error in non-blocking mode, so success alone proves nothing. The check
  // is made on the open descriptor, which a later change of the name cannot affect.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    throw wrongKind(path, st.st_mode);
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

std::string notAFile(const std::string& path) {
  const Descriptor dir(openParent(path));
  struct stat st;
  // A missing parent directory counts as nothing there. A parent that is itself a link or a file
  // still throws, from openParent.
  if (dir.get() < 0 || ::fstatat(dir.get(), nameOf(path).c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || S_ISREG(st.st_mode))
    return "";
  return fileKind(st.st_mode);
}

void checkSubdirectory(const std::string& path) {
  const Descriptor dir(openParent(path));
  struct stat st;
  if (dir.get() >= 0 && ::fstatat(dir.get(), nameOf(path).c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
      !S_ISDIR(st.st_mode))
    throw std::runtime_error(path + " is " + fileKind(st.st_mode) + ", not a directory");
}

std::optional<FileText> readRunFile(const std::string& path, std::uintmax_t from) {
  const Descriptor fd(openRunFile(path, O_RDONLY));
  if (fd.get() < 0) return std::nullopt;
  struct stat st;
  if (::fstat(fd.get(), &st) != 0) throw std::runtime_error("cannot look at " + path + ": " + std::strerror(errno));
  FileText file;
  // Size and inode are taken before the text, which is read to the end of the file as it is then,
  // so a file that grows meanwhile can give more text than the size says. With `from` at 120 in a
  // file of 100 bytes the text is empty and the size is still 100.
  file.size = static_cast<std::uintmax_t>(st.st_size);
  file.inode = st.st_ino;
  char buffer[65536];
  for (off_t at = static_cast<off_t>(from);;) {
    const ssize_t n = ::pread(fd.get(), buffer, sizeof buffer, at);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw std::runtime_error("cannot read " + path + ": " + std::strerror(errno));
    if (n == 0) break;
    file.text.append(buffer, static_cast<std::size_t>(n));
    at += n;
  }
  return file;
}

void writeRunFile(const std::string& path, const std::string& text, mode_t mode) {
  putInPlace(path, mode, [&](int fd) { writeAll(fd, text.data(), text.size()); });
}

void installRunFile(const std::string& source, const std::string& target, mode_t mode) {
  // Unlike run files, the source may be reached through a link. O_NONBLOCK keeps a FIFO from
  // hanging the open before the kind check below turns it down.
  const Descriptor in(::open(source.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  struct stat st;
  if (in.get() < 0 || ::fstat(in.get(), &st) != 0)
    throw std::runtime_error("cannot read " + source + ": " + std::strerror(errno));
  if (!S_ISREG(st.st_mode)) throw wrongKind(source, st.st_mode);
  putInPlace(target, mode, [&](int out) {
    char buffer[65536];
    for (;;) {
      const ssize_t n = ::read(in.get(), buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) throw std::runtime_error("reading " + source + ": " + std::strerror(errno));
      if (n == 0) break;
      writeAll(out, buffer, static_cast<std::size_t>(n));
    }
  });
}

}  // namespace navsys
