// The simulated receiver nmea-sim, started for one test: it opens a
// pseudo-terminal of its own, prints its path, and sends the given
// sentences over and over.
#ifndef COMPONENTS_TESTING_NMEA_SIM_H
#define COMPONENTS_TESTING_NMEA_SIM_H

#include "support/process.h"

#include <string>

namespace component_testing {

class NmeaSim {
 public:
  // Runs `program` in `dir` with `sentences` (one a line) as its file,
  // ten lines a second. Throws std::runtime_error when it does not come up.
  NmeaSim(const std::string& program, const std::string& dir, const std::string& sentences);

  // The terminal side, for a reader to open.
  const std::string& terminal() const { return terminal_; }
  support::Process& process() { return process_; }

 private:
  support::Process process_;
  std::string terminal_;
};

}  // namespace component_testing

#endif
