// The live map: Navmap started beside the panel by navsys up --map, and
// the picture of it that navsys map --png has Navmap write.
#include "run.h"

#include <rtc/detail/sockets.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

extern char** environ;

namespace navsys {

namespace {

const char map_name[] = "Navmap";

// The arguments that show Navmap the run: its directory, this run's part
// of the track log, the tiles, the form of positions.
std::vector<std::string> mapArgs(const std::string& dir, long from_line, const std::string& tiles,
                                 geo::CoordForm coords) {
  std::vector<std::string> args = {"--run-dir", dir, "--from-line", std::to_string(from_line)};
  if (!tiles.empty()) args.insert(args.end(), {"--tiles", tiles});
  if (coords != geo::CoordForm::dd) args.insert(args.end(), {"--coords", geo::coordFormName(coords)});
  return args;
}

// Runs `program` with this process's standard streams; its exit code, or
// 128 + N for signal N.
int runHere(const std::string& program, const std::vector<std::string>& args) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (const int error = posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ); error != 0)
    throw Failure("cannot start " + program + ": " + std::strerror(error));
  int status = 0;
  while (waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) throw Failure("cannot wait for " + program + ": " + std::strerror(errno));
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace

std::string checkedTiles(const std::string& path) {
  const std::string file = std::filesystem::absolute(path).string();
  std::ifstream in(file, std::ios::binary);
  if (!in) throw Failure("cannot read the tiles file " + file + ": " + std::strerror(errno));
  char head[16] = {};
  in.read(head, sizeof head);
  // An MBTiles file is an SQLite database; Navmap looks inside it.
  if (in.gcount() != sizeof head || std::memcmp(head, "SQLite format 3", sizeof head) != 0)
    throw Failure("the tiles file " + file + " is no MBTiles file: not an SQLite database");
  return file;
}

void startMap(Run& run) {
  Process& map = launch(run, Role::Helper, map_name, run.layout.map,
                        mapArgs(run.dir, run.state.track_from, run.options.tiles, run.options.coords), programEnv());
  // It needs nothing of the others: watched from now on, as the panel.
  map.state = RunState::Running;
  run.save();
}

int mapPicture(const Options& options) {
  Run run;
  try {
    run.dir = takeRunDir(options.run_dir, false);
    if (const std::string why = RTC::sockets::notOurs(run.dir); !why.empty())
      throw Failure("cannot use the system in " + run.dir + ": " + why);
    const std::optional<State> state = readState(run.statePath());
    if (!state || (lockHeldBy(run) == 0 && !alive(state->navsys)))
      throw Failure("no system runs in " + run.dir + ", so there is no map to draw");
    const std::string tiles = options.tiles.empty() ? std::string() : checkedTiles(options.tiles);
    run.layout = findLayout();
    if (access(run.layout.map.c_str(), X_OK) != 0)
      throw Failure("missing program " + run.layout.map + " (is the system built?)");
    std::vector<std::string> args = mapArgs(run.dir, state->track_from, tiles, options.coords);
    args.insert(args.end(), {"--png", std::filesystem::absolute(options.png).string()});
    // Navmap says what it wrote, or why it could not.
    const int code = runHere(run.layout.map, args);
    if (code != 0) {
      warn("error: " + std::string(map_name) + " could not draw the map of " + run.dir + " (exit code " +
           std::to_string(code) + ")");
      return 1;
    }
  } catch (const std::exception& error) {
    warn("error: " + std::string(error.what()));
    return 1;
  }
  return 0;
}

}  // namespace navsys
