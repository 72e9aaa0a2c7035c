// The run directory: the keeper, the panel and the replay file that
// Navbridge and Fixreplay expect beside them, the logs, the state file;
// and what an earlier run left there.
#include "run.h"

#include <rtc/Sockets.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>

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
  std::error_code error;
  const std::string temporary = target + ".new";
  fs::copy_file(source, temporary, fs::copy_options::overwrite_existing, error);
  if (!error)
    fs::permissions(temporary, executable ? fs::perms(0755) : fs::perms(0644), fs::perm_options::replace, error);
  if (!error) fs::rename(temporary, target, error);
  if (error) throw Failure("cannot copy " + source + " to " + target + ": " + error.message());
}

std::string alreadyUp(const Run& run, const std::string& pid) {
  return "the system is already up in " + run.dir + pid + "; take it down first with: navsys down --run-dir " + run.dir;
}

// One navsys up in a directory at a time, from before it touches anything
// there to its end: two started at once would copy over each other's
// files. The lock goes with the process, however it ends.
void lockRunDir(Run& run) {
  const std::string path = run.dir + "/navsys.lock";
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) throw Failure("cannot open " + path + ": " + std::strerror(errno));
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

}  // namespace

std::string trackLogOf(const std::string& dir) { return dir + "/datalog.txt"; }

long linesIn(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  long lines = 0;
  char last = '\n';
  for (std::istreambuf_iterator<char> it(in), end; it != end; ++it) lines += (last = *it) == '\n';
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

void prepareRunDir(Run& run) {
  std::error_code error;
  const bool made = !fs::exists(run.dir, error);
  fs::create_directories(run.dir + "/logs", error);
  if (error) throw Failure("cannot make the run directory " + run.dir + ": " + error.message());
  // The logs and the track log are the operator's: a directory navsys makes
  // is open to its user only (one the operator made keeps its modes).
  if (made) {
    fs::permissions(run.dir, fs::perms::owner_all, fs::perm_options::replace, error);
    if (!error) fs::permissions(run.dir + "/logs", fs::perms::owner_all, fs::perm_options::replace, error);
    if (error) throw Failure("cannot make the run directory " + run.dir + " private: " + error.message());
  }
  run.dir = fs::canonical(run.dir, error).string();
  if (access(run.dir.c_str(), W_OK) != 0)
    throw Failure("cannot write in the run directory " + run.dir + ": " + std::strerror(errno));
  lockRunDir(run);
  // Where the system's sockets go: the user's alone.
  std::string why;
  if (!RTC::sockets::makePrivateDir(RTC::sockets::socketDir(run.dir), why)) throw Failure(why);
  clearLeftovers(run);

  for (const auto& entry : fs::directory_iterator(run.dir + "/logs", error))
    if (entry.path().extension() == ".log") fs::remove(entry.path(), error);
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
