// The run directory: the keeper, the panel and the replay file that
// Navbridge and Fixreplay expect beside them, the logs, the state file;
// and what an earlier run left there.
#include "run.h"

#include "run_files.h"

#include <rtc/detail/sockets.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>

namespace navsys {

namespace fs = std::filesystem;

namespace {

// A fresh copy, put in place by a rename: a program still running from
// the old file keeps it, and the keeper's new file gives a new key.
void install(const std::string& source, const std::string& target, bool executable) {
  struct stat info;
  if (stat(source.c_str(), &info) != 0) {
    if (errno == ENOENT) throw Failure("missing " + source + (executable ? " (is the system built?)" : ""));
    throw Failure("cannot look at " + source + ": " + std::strerror(errno));
  }
  // A FIFO would hang the copy, and neither it nor a directory can be
  // read again for every replay.
  if (S_ISDIR(info.st_mode)) throw Failure(source + " is a directory");
  if (!S_ISREG(info.st_mode)) throw Failure(source + " is not a regular file");
  try {
    installRunFile(source, target, executable ? 0755 : 0644);
  } catch (const std::exception& error) {
    throw Failure("cannot copy " + source + " to " + target + ": " + error.what());
  }
}

std::string alreadyUp(const Run& run, const std::string& pid) {
  return "the system is already up in " + run.dir + pid + "; take it down first with: navsys down --run-dir " + run.dir;
}

std::string lockPath(const Run& run) { return run.dir + "/navsys.lock"; }

// One navsys up in a directory at a time, from before it touches anything
// there to its end: two started at once would copy over each other's
// files. The lock goes with the process, however it ends.
void lockRunDir(Run& run) {
  const std::string path = lockPath(run);
  const int fd = openRunFile(path, O_RDWR | O_CREAT);
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int err = errno;
    close(fd);
    if (err != EWOULDBLOCK) throw Failure("cannot lock " + path + ": " + std::strerror(err));
    // The other one may not have written its state yet.
    std::optional<State> old;
    try {
      old = readState(run.statePath());
    } catch (const std::exception&) {
    }
    throw Failure(alreadyUp(
        run, old && alive(old->navsys) ? " (navsys pid " + std::to_string(old->navsys.pid) + ")" : std::string()));
  }
  run.lock = fd;
}

// What a run that ended without navsys taking it down left behind.
void clearLeftovers(Run& run) {
  const auto old = readState(run.statePath());
  if (old) {
    // One that runs without the lock: started by a navsys before it.
    if (alive(old->navsys)) throw Failure(alreadyUp(run, " (navsys pid " + std::to_string(old->navsys.pid) + ")"));
    std::string running;
    for (const Process& p : old->processes)
      if (alive(p.id)) running += " " + p.name + " (pid " + std::to_string(p.id.pid) + ")";
    if (!running.empty())
      throw Failure("programs of an earlier run still run in " + run.dir + ":" + running +
                    "; take them down first with: navsys down --run-dir " + run.dir);
    say("an earlier run in " + run.dir + " did not end in order; cleaning up after it");
    run.recovered = true;
  }
  if (Block(run.dir).removeAbandoned()) say("removed the shared block an earlier keeper left behind");
  std::error_code ignored;
  fs::remove_all(run.dir + "/omninames", ignored);
  fs::remove(run.statePath(), ignored);
  RTC::sockets::removeStale(RTC::sockets::socketDir(run.dir));
}

// Who holds the lock on the file open at `fd`, as /proc/locks says: lines
// "1: FLOCK  ADVISORY  WRITE PID MAJOR:MINOR:INODE 0 EOF" (hexadecimal
// device numbers), with "->" before those that wait.
pid_t lockHolder(int fd) {
  struct stat info;
  if (fstat(fd, &info) != 0) return 0;
  char device[64];
  std::snprintf(device, sizeof device, "%02x:%02x:%llu", major(info.st_dev), minor(info.st_dev),
                static_cast<unsigned long long>(info.st_ino));
  std::ifstream in("/proc/locks");
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    std::string number, kind, advisory, mode, pid, file;
    if (words >> number >> kind >> advisory >> mode >> pid >> file && kind == "FLOCK" && file == device)
      return static_cast<pid_t>(std::atol(pid.c_str()));
  }
  return 0;
}

}  // namespace

std::optional<pid_t> lockOrHolder(Run& run) {
  const int fd = openRunFile(lockPath(run), O_RDWR);
  if (fd < 0) return std::nullopt;  // no navsys up has been here
  if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
    if (run.lock >= 0) close(run.lock);
    run.lock = fd;
    return std::nullopt;
  }
  const int err = errno;
  const pid_t holder = err == EWOULDBLOCK ? lockHolder(fd) : 0;
  close(fd);
  if (err != EWOULDBLOCK) throw Failure("cannot lock " + lockPath(run) + ": " + std::strerror(err));
  return holder;
}

pid_t lockHeldBy(const Run& run) {
  const int fd = openRunFile(lockPath(run), O_RDONLY);
  if (fd < 0) return 0;
  const pid_t holder = lockHolder(fd);
  close(fd);
  return holder;
}

std::string trackLogOf(const std::string& dir) { return dir + "/datalog.txt"; }

long linesIn(const std::string& path) {
  const int fd = openRunFile(path, O_RDONLY);
  if (fd < 0) return 0;
  long lines = 0;
  char last = '\n';
  char buffer[65536];
  for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;)
    for (ssize_t i = 0; i < n; ++i) lines += (last = buffer[i]) == '\n';
  close(fd);
  // Half a line at the end (an older writer's, torn) is a line: the next
  // record starts on one of its own.
  return lines + (last != '\n');
}

std::string trackLogPlace(const std::string& dir, long from_line) {
  std::string text = "the track log is " + trackLogOf(dir) + ", every run's lines after the one before";
  if (from_line > 0) text += " (this run from line " + std::to_string(from_line) + ")";
  if (fs::exists(dir + "/datalog.txt.old")) text += "; " + dir + "/datalog.txt.old is one of an older navsys";
  return text;
}

std::string takeRunDir(const std::string& dir, bool make) {
  if (dir.empty())
    throw Failure(
        "no home directory for the default run directory (HOME is not set and the password database "
        "names none): pass --run-dir DIR");
  std::error_code error;
  if (!fs::exists(dir, error)) {
    if (!make) return dir;  // nothing runs there
    // Made for the operator alone, with the parents it needs.
    std::string why;
    if (!RTC::sockets::makePrivateDir(dir, why, "run directory")) throw Failure(why);
  }
  const std::string canonical = fs::canonical(dir, error).string();
  if (error) throw Failure("cannot use the run directory " + dir + ": " + error.message());
  // Another user who could change it, or a directory above it, could
  // swap the programs navsys starts or the files it writes.
  if (const std::string why = RTC::sockets::untrusted(canonical); !why.empty())
    throw Failure("refusing the run directory " + canonical + ": " + why +
                  "; use a directory only you can change, or a new one navsys makes");
  struct stat info;
  if (stat(canonical.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
    throw Failure("the run directory " + canonical + " is not a directory");
  return canonical;
}

void prepareRunDir(Run& run) {
  run.dir = takeRunDir(run.dir, true);
  std::error_code error;
  checkSubdirectory(run.dir + "/logs");
  if (fs::create_directory(run.dir + "/logs", error))
    fs::permissions(run.dir + "/logs", fs::perms::owner_all, fs::perm_options::replace, error);
  if (error) throw Failure("cannot make " + run.dir + "/logs: " + error.message());
  if (access(run.dir.c_str(), W_OK) != 0)
    throw Failure("cannot write in the run directory " + run.dir + ": " + std::strerror(errno));
  lockRunDir(run);
  // Trackscribe would hang opening a FIFO there, and fail on anything
  // else that is not a file.
  if (const std::string what = notAFile(run.trackLog()); !what.empty())
    throw Failure("the track log " + run.trackLog() + " is " + what + ", not a file: move it away");
  // Where the system's sockets go: the user's alone.
  std::string why;
  if (!RTC::sockets::makePrivateDir(RTC::sockets::socketDir(run.dir), why)) throw Failure(why);
  clearLeftovers(run);

  for (const auto& entry : fs::directory_iterator(run.dir + "/logs", error))
    if (entry.path().extension() == ".log" || entry.path().extension() == ".times") fs::remove(entry.path(), error);
  // Trackscribe appends to the track log: every run's lines stay, this
  // one's after them.
  run.state.track_from = linesIn(run.trackLog()) + 1;

  const std::string keeper = run.dir + "/" + run.system.bridge.keeper;
  install(run.layout.keeper, keeper, true);
  run.block_key = freeBlockKey(run.dir, [&] { install(run.layout.keeper, keeper, true); });
  if (run.block_key.refused) say(keyChangeMessage(run.block_key));
  install(run.options.compact ? run.layout.panel_compact : run.layout.panel_standard,
          run.dir + "/" + run.system.bridge.panel, true);
  if (!run.options.receiver)
    install(run.options.replay.empty() ? run.layout.replay_file : run.options.replay, run.dir + "/gpsdata-GPRMC",
            false);
}

}  // namespace navsys
