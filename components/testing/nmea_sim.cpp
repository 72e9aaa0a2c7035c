/*
 * Starts the simulator process and returns from construction only once its first output line, the
 * terminal path, has arrived.
 */
#include "nmea_sim.h"

#include <fstream>
#include <stdexcept>

namespace component_testing {
namespace {

std::string written(const std::string& dir, const std::string& sentences) {
  std::string path = dir + "/sentences.nmea";
  std::ofstream file(path, std::ios::binary);
  file << sentences;
  if (!file.flush()) throw std::runtime_error("cannot write " + path);
  return path;
}

}  // namespace

// The sentence file is written while the arguments are built, so it exists before the process
// starts.
NmeaSim::NmeaSim(const std::string& program, const std::string& dir, const std::string& sentences)
    : NmeaSim(program, dir, {"--file", written(dir, sentences), "--loop", "--rate", "10"}) {}

NmeaSim::NmeaSim(const std::string& program, const std::string& dir, std::vector<std::string> args)
    : process_(dir, program, std::move(args)) {
  using namespace std::chrono_literals;
  // Waiting for the newline ensures the path is whole; later output is cut off below.
  if (!process_.waitForOutput("\n", 10s))
    throw std::runtime_error("nmea-sim printed no terminal: " + process_.describe());
  std::string out = process_.output();
  terminal_ = out.substr(0, out.find('\n'));
}

}  // namespace component_testing
