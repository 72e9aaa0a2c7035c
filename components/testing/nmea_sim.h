// The simulated receiver nmea-sim, started for one test: it opens a
// pseudo-terminal of its own, prints its path, and sends the given
// sentences over and over, or what its arguments say.
#ifndef COMPONENTS_TESTING_NMEA_SIM_H
#define COMPONENTS_TESTING_NMEA_SIM_H

#include "support/process.h"

#include <string>
#include <vector>

namespace component_testing {

class NmeaSim {
 public:
  // Runs `program` in `dir` with `sentences` (one a line) as its file,
  // ten lines a second. Throws std::runtime_error when it does not come up.
  NmeaSim(const std::string& program, const std::string& dir, const std::string& sentences);
  // Runs `program` in `dir` with these arguments of its own (a generated
  // route, its rate and count).
  NmeaSim(const std::string& program, const std::string& dir, std::vector<std::string> args);

  // The terminal side, for a reader to open.
  const std::string& terminal() const { return terminal_; }
  support::Process& process() { return process_; }

 private:
  support::Process process_;
  std::string terminal_;
};

}  // namespace component_testing

#endif
