// What the tests of the whole system share: a short replay route, and one
// navsys up in a directory of the test's (BIN_navsys is the navsys built).
#ifndef SYSTEM_TESTS_SYSTEM_RUN_H
#define SYSTEM_TESTS_SYSTEM_RUN_H

#include "block.h"
#include "processes.h"

#include "support/process.h"
#include "support/temp_dir.h"
#include "support/wait.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace system_testing {

using namespace std::chrono_literals;
using support::Process;
using support::waitUntil;

// Ten fixes north-east out of Tokyo, 15 m/s: latitude and longitude change
// in every one, so every Waycalc cycle makes a course result.
inline const char* const replay =
    "$GPRMC,093000.00,A,3540.87200,N,13946.02600,E,29.2,045.00,180524,,,A*54\r\n"
    "$GPRMC,093001.00,A,3540.87772,N,13946.03305,E,29.2,045.00,180524,,,A*54\r\n"
    "$GPRMC,093002.00,A,3540.88345,N,13946.04009,E,29.2,045.00,180524,,,A*50\r\n"
    "$GPRMC,093003.00,A,3540.88917,N,13946.04714,E,29.2,045.00,180524,,,A*57\r\n"
    "$GPRMC,093004.00,A,3540.89489,N,13946.05418,E,29.2,045.00,180524,,,A*55\r\n"
    "$GPRMC,093005.00,A,3540.90062,N,13946.06123,E,29.2,045.00,180524,,,A*53\r\n"
    "$GPRMC,093006.00,A,3540.90634,N,13946.06828,E,29.2,045.00,180524,,,A*57\r\n"
    "$GPRMC,093007.00,A,3540.91206,N,13946.07532,E,29.2,045.00,180524,,,A*55\r\n"
    "$GPRMC,093008.00,A,3540.91779,N,13946.08237,E,29.2,045.00,180524,,,A*5A\r\n"
    "$GPRMC,093009.00,A,3540.92351,N,13946.08941,E,29.2,045.00,180524,,,A*5C\r\n";

struct Position {
  double north, east;
};

// The positions of the replay in decimal degrees, worked out by hand
// from ddmm.mmmmm: 35 + 40.87200 / 60 and so on.
inline std::vector<Position> replayPositions() {
  std::vector<Position> out;
  std::istringstream in(replay);
  for (std::string line; std::getline(in, line);) {
    const double lat = std::stod(line.substr(19, 10)), lon = std::stod(line.substr(32, 11));
    out.push_back({std::floor(lat / 100) + std::fmod(lat, 100) / 60, std::floor(lon / 100) + std::fmod(lon, 100) / 60});
  }
  return out;
}

inline bool isReplayPosition(double north, double east) {
  for (const Position& p : replayPositions())
    if (std::fabs(p.north - north) < 1e-6 && std::fabs(p.east - east) < 1e-6) return true;
  return false;
}

// Every line of the track log a whole "north<TAB>east" line of the route.
inline void expectWholeLines(const std::string& path) {
  const std::string text = support::readFile(path);
  ASSERT_FALSE(text.empty()) << "no track log at " << path;
  EXPECT_EQ(text.back(), '\n') << "the track log ends in half a line";
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    double n = 0, e = 0;
    char rest = 0;
    EXPECT_EQ(std::sscanf(line.c_str(), "%lf\t%lf%c", &n, &e, &rest), 2) << "not a whole line: " << line;
    EXPECT_TRUE(isReplayPosition(n, e)) << line;
  }
}

// One navsys up in a directory of the test's; on destruction whatever is
// still running of it is killed and its block removed, so a failed test
// leaves nothing behind either.
class SystemRun {
 public:
  explicit SystemRun(const std::string& dir) : dir_(dir), run_dir_(dir + "/run") {
    std::ofstream(dir_ + "/route.rmc") << replay;
  }
  ~SystemRun() {
    // navsys first, or it would restart what is killed here.
    if (process_) {
      process_->signal(SIGKILL);
      process_->waitForExit(5s);
    }
    if (const auto state = state_now())
      for (const navsys::Process& p : state->processes) {
        kill(p.role == navsys::Role::Helper ? p.id.pid : -p.id.pid, SIGKILL);
        if (navsys::alive(p.id)) kill(p.id.pid, SIGKILL);
      }
    navsys::Block(run_dir_).remove();
  }

  const std::string& runDir() const { return run_dir_; }
  std::string replayFile() const { return dir_ + "/route.rmc"; }

  // navsys up with `args`, started through `launcher` when given (a
  // program that runs navsys with its arguments), until it says it is up.
  Process& up(const std::vector<std::string>& args, const std::vector<std::string>& launcher = {}) {
    std::vector<std::string> words = launcher;
    words.insert(words.end(), {BIN_navsys, "up", "--run-dir", run_dir_});
    words.insert(words.end(), args.begin(), args.end());
    const std::string program = words.front();
    words.erase(words.begin());
    // No screen: the panel runs offscreen, as it would on such a host.
    process_ = std::make_unique<Process>(dir_, program, words, support::Env{{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}});
    EXPECT_TRUE(process_->waitForOutput("navsys: up in ", 60s)) << process_->describe();
    return *process_;
  }

  // navsys down from "another shell"; navsys up must end with 0.
  void down() {
    const support::RunResult result = support::run(dir_, BIN_navsys, {"down", "--run-dir", run_dir_}, {}, 60s);
    EXPECT_EQ(result.code, 0) << result.out << result.err;
    if (process_) {
      EXPECT_EQ(process_->waitForExit(30s), std::optional<int>(0)) << process_->describe();
    }
  }

  std::optional<navsys::State> state_now() const { return navsys::readState(run_dir_ + "/navsys.state"); }

  // The block as the panel has it.
  navsys::Block& block() {
    if (!block_) {
      block_ = std::make_unique<navsys::Block>(run_dir_);
      EXPECT_TRUE(waitUntil([&] { return block_->attach(); }, 10s)) << "no block in " << run_dir_;
    }
    return *block_;
  }

  std::vector<std::string> trackLog() const {
    std::vector<std::string> lines;
    std::ifstream in(run_dir_ + "/datalog.txt");
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  // After down: no process of the run, no segment, no state file.
  void expectNothingLeft(const navsys::State& state) {
    for (const navsys::Process& p : state.processes)
      EXPECT_FALSE(navsys::alive(p.id)) << p.name << " (pid " << p.id.pid << ") still runs";
    EXPECT_FALSE(navsys::Block(run_dir_).exists()) << "the shared block is still there";
    EXPECT_FALSE(state_now()) << "the state file is still there";
  }

 private:
  std::string dir_, run_dir_;
  std::unique_ptr<Process> process_;
  std::unique_ptr<navsys::Block> block_;
};

// Whether something accepts connections on `port` of loopback.
inline bool answersAt(int port) {
  const int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool connected = connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  close(s);
  return connected;
}

// The components' and managers' names among `names` (a name server's).
inline std::vector<std::string> componentNames(const std::vector<std::string>& names) {
  std::vector<std::string> found;
  for (const std::string& name : names)
    if (name.size() >= 4 && (name.substr(name.size() - 4) == ".rtc" || name.substr(name.size() - 4) == ".mgr"))
      found.push_back(name);
  return found;
}

inline std::size_t count(const navsys::State& state, navsys::Role role) {
  std::size_t n = 0;
  for (const navsys::Process& p : state.processes) n += p.role == role;
  return n;
}

}  // namespace system_testing

#endif
