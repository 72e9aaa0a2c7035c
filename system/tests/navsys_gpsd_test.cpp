// The whole system on a receiver shared through gpsd: Debian's gpsd on a
// loopback port of the test's, fed by its own simulator gpsfake from a
// recording of comma-field RMC with GGA and GSA. Through gpsd:// the block
// and the track log get the fixes the same recording gives on a serial
// line; gpsd killed and started again, the fixes come again.
#include "block.h"
#include "system_run.h"

#include "support/name_server.h"
#include "support/process.h"
#include "support/sandbox.h"
#include "support/temp_dir.h"
#include "support/wait.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <iostream>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using support::Process;
using support::waitUntil;
using namespace system_testing;

// Fixes of the recording: every one valid and moved from the last, so
// Trackscribe logs each, and its lines are the recording's fixes in order.
constexpr std::size_t fixes = 20;
// Seconds between two lines fed: a fix (three lines) every 0.15 s.
const char* const line_gap = "0.05";
const char* const lines_per_second = "20";

std::string record(const std::string& dir) {
  const support::RunResult made = support::run(
      dir, BIN_nmea_sim,
      {"--receiver", "--sentences", "GGA,GSA,RMC", "--count", std::to_string(fixes), "--utc", "2024-05-18T09:30:00",
       "--start", "35.6812,139.7671", "--heading", "45", "--speed", "15", "--out", "-"});
  EXPECT_EQ(made.code, 0) << made.err;
  const std::string path = dir + "/recording.nmea";
  support::writeFile(path, made.out);
  return path;
}

// gpsfake, which starts its own gpsd on `port` of loopback and feeds it the
// recording over and over; killed with its gpsd at the end.
Process gpsfake(const std::string& dir, int port, const std::string& recording) {
  return Process(dir, "/usr/bin/python3", {GPSFAKE, "-q", "-P", std::to_string(port), "-c", line_gap, recording});
}

// The fix of a track-log line.
Position positionOf(const std::string& line) {
  Position p{0, 0};
  EXPECT_EQ(std::sscanf(line.c_str(), "%lf\t%lf", &p.north, &p.east), 2) << line;
  return p;
}

bool inLog(const std::vector<std::string>& lines, const navsys::BlockView& fix) {
  for (const std::string& line : lines) {
    const Position p = positionOf(line);
    if (std::fabs(p.north - fix.north) < 1e-6 && std::fabs(p.east - fix.east) < 1e-6) return true;
  }
  return false;
}

// A navsys up with --every-fix on `receiver`, until its track log holds
// `lines` lines; the log, and the fixes it logged a minute.
struct Logged {
  std::vector<std::string> log;
  double per_minute = 0;
};
Logged runUntilLogged(SystemRun& run, support::Sandbox& box, const std::string& receiver, std::size_t lines) {
  Process& up = run.up(
      {"--receiver", receiver, "--nmea-fields", "--every-fix", "--start", "--nameserver", box.names().address()});
  Logged logged;
  EXPECT_TRUE(waitUntil([&] { return !run.trackLog().empty(); }, 30s)) << up.describe();
  const auto first = std::chrono::steady_clock::now();
  const std::size_t from = run.trackLog().size();
  EXPECT_TRUE(waitUntil([&] { return run.trackLog().size() >= lines; }, 60s)) << up.describe();
  const double minutes = std::chrono::duration<double>(std::chrono::steady_clock::now() - first).count() / 60;
  logged.log = run.trackLog();
  logged.per_minute = static_cast<double>(logged.log.size() - from) / minutes;
  EXPECT_TRUE(inLog(logged.log, run.block().read())) << "the block's fix is none of the track log's";
  EXPECT_EQ(up.output().find("sentences in another layout"), std::string::npos) << up.describe();
  run.down();
  return logged;
}

// The serial path's log is the recording's fixes over and over, with none
// missing; the log through gpsd is the same, from wherever it began.
TEST(GpsdRun, GivesTheFixesOfTheSameRecordingOnASerialLine) {
  support::Sandbox serial_box, gpsd_box;
  const std::string recording = record(gpsd_box.dir());
  const int port = support::freePort();
  Process gpsd = gpsfake(gpsd_box.dir(), port, recording);
  ASSERT_TRUE(waitUntil([&] { return answersAt(port); }, 20s)) << gpsd.describe();

  Process line(serial_box.dir(), BIN_nmea_sim,
               {"--file", recording, "--loop", "--rate", lines_per_second, "--link", serial_box.dir() + "/ttyGPS"});
  ASSERT_TRUE(waitUntil([&] { return access((serial_box.dir() + "/ttyGPS").c_str(), F_OK) == 0; }, 10s))
      << line.describe();

  SystemRun serial_run(serial_box.dir()), gpsd_run(gpsd_box.dir());
  const std::size_t lines = fixes * 2 + 5;
  const Logged serial = runUntilLogged(serial_run, serial_box, serial_box.dir() + "/ttyGPS", lines);
  const Logged through = runUntilLogged(gpsd_run, gpsd_box, "gpsd://127.0.0.1:" + std::to_string(port), lines);
  ASSERT_GE(serial.log.size(), lines);
  ASSERT_GE(through.log.size(), lines);

  const std::vector<std::string> cycle(serial.log.begin(), serial.log.begin() + fixes);
  EXPECT_EQ(std::set<std::string>(cycle.begin(), cycle.end()).size(), fixes) << "a fix logged twice in a round";
  for (std::size_t i = 0; i < serial.log.size(); ++i)
    EXPECT_EQ(serial.log[i], cycle[i % fixes]) << "serial line " << i + 1;
  std::size_t at = 0;
  while (at < fixes && cycle[at] != through.log[0]) ++at;
  ASSERT_LT(at, fixes) << "the first fix through gpsd is none of the recording's: " << through.log[0];
  for (std::size_t i = 0; i < through.log.size(); ++i)
    EXPECT_EQ(through.log[i], cycle[(at + i) % fixes]) << "line " << i + 1 << " through gpsd";
  std::cout << "fixes a minute, fed " << 60.0 / (3 * std::stod(line_gap)) << " a minute: serial " << serial.per_minute
            << ", gpsd " << through.per_minute << std::endl;
}

// gpsd gone: the status line says so and when it tries again; back, and
// the fixes come within 5 s of its return.
TEST(GpsdRun, FixesResumeOnceGpsdIsBack) {
  support::Sandbox box;
  SystemRun run(box.dir());
  const std::string recording = record(box.dir());
  const int port = support::freePort();
  const std::string source = "gpsd://127.0.0.1:" + std::to_string(port);
  std::optional<Process> gpsd(gpsfake(box.dir(), port, recording));
  ASSERT_TRUE(waitUntil([&] { return answersAt(port); }, 20s)) << gpsd->describe();

  Process& up = run.up({"--receiver", source, "--nmea-fields", "--start", "--nameserver", box.names().address()});
  navsys::Block& block = run.block();
  ASSERT_TRUE(waitUntil([&] { return block.read().state == 'A'; }, 30s)) << up.describe();
  EXPECT_TRUE(up.waitForOutput("| receiver " + source + " connected", 10s)) << up.describe();

  gpsd.reset();  // gpsfake and its gpsd, killed
  EXPECT_TRUE(up.waitForOutput("| receiver " + source + " gone, trying again in ", 15s)) << up.describe();
  const std::string log = support::readFile(run.runDir() + "/logs/GPS.log");
  EXPECT_NE(log.find("GPS: receiver gone: " + source + ": "), std::string::npos) << log;

  gpsd.emplace(gpsfake(box.dir(), port, recording));
  ASSERT_TRUE(waitUntil([&] { return answersAt(port); }, 20s)) << gpsd->describe();
  const auto back = std::chrono::steady_clock::now();
  const double before = block.read().north;
  ASSERT_TRUE(waitUntil([&] { return block.read().north != before; }, 30s)) << up.describe();
  EXPECT_LE(std::chrono::duration<double>(std::chrono::steady_clock::now() - back).count(), 5.0)
      << "fixes came back late";
  run.down();
}

}  // namespace
