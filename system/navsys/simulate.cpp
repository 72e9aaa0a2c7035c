// navsys up --simulate: nmea-sim drives a vehicle that follows the course
// decisions of the run's block, and GPS reads it as its receiver.
#include "run.h"
#include "run_files.h"

#include "geo_position.h"

#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <sstream>

namespace navsys {

namespace {

std::string degrees(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.8f", value);
  return text;
}

// The lines of the vehicle's state file as name and the rest.
std::map<std::string, std::string> vehicleState(const Run& run) {
  std::map<std::string, std::string> state;
  std::optional<FileText> file;
  try {
    file = readRunFile(run.vehiclePath());
  } catch (const std::exception&) {
    return state;  // nothing to say of the vehicle
  }
  std::istringstream in(file ? file->text : std::string());
  for (std::string line; std::getline(in, line);) {
    const auto blank = line.find(' ');
    if (blank != std::string::npos) state[line.substr(0, blank)] = line.substr(blank + 1);
  }
  return state;
}

}  // namespace

void startVehicle(Run& run) {
  const Options& o = run.options;
  const auto [north, east] = vehicleStart(o);
  const std::string link = run.dir + "/vehicle-receiver";
  std::remove(run.vehiclePath().c_str());
  std::vector<std::string> args = {"--follow",  run.dir + "/" + run.system.bridge.keeper,
                                   "--state",   run.vehiclePath(),
                                   "--link",    link,
                                   "--start",   degrees(north) + "," + degrees(east),
                                   "--heading", degrees(o.heading),
                                   "--speed",   degrees(o.speed)};
  // With --nmea-fields a receiver's whole stream, else RMC alone in the
  // fixed layout, which is all the default reading takes.
  if (o.nmea_fields) args.push_back("--receiver");
  Process& sim = launch(run, Role::Simulator, "nmea-sim", run.layout.simulator, args, {});
  sim.state = RunState::Running;
  run.save();
  struct stat info;
  if (!waitFor(run.options.wait, [&] { return stat(link.c_str(), &info) == 0 || ended(sim); }) || ended(sim))
    throw Failure("nmea-sim did not open its terminal; the end of " + sim.log + ":\n" + tail(sim.log));
  run.receiver_device = link;
  // Last, so that it has the last word over -f and -o.
  run.options.rtc_options.push_back("gps.device:" + link);
  char text[200];
  std::snprintf(text, sizeof text, ", heading %.1f deg at %.1f m/s", o.heading, o.speed);
  say("the simulated vehicle starts at " + geo::formatPosition(north, east, o.coords) + text + "; GPS reads it on " +
      link);
}

std::string vehicleNote(const Run& run) {
  const auto state = vehicleState(run);
  const auto distance = state.find("distance");
  if (distance == state.end()) return {};
  return " | vehicle " + distance->second + " m from the target";
}

std::optional<double> vehicleDistance(const Run& run) {
  const auto state = vehicleState(run);
  const auto distance = state.find("distance");
  if (distance == state.end()) return std::nullopt;
  char* end = nullptr;
  const double metres = std::strtod(distance->second.c_str(), &end);
  if (end == distance->second.c_str() || *end != '\0' || !std::isfinite(metres)) return std::nullopt;
  return metres;
}

std::string vehicleSummary(const Run& run) {
  const auto state = vehicleState(run);
  const auto closest = state.find("closest"), time = state.find("closest_time");
  if (closest == state.end() || time == state.end()) return "the simulated vehicle never had a target to drive to";
  return "the simulated vehicle came within " + closest->second + " m of the target, " + time->second +
         " s after its first fix";
}

}  // namespace navsys
