// The command line of nmea-sim.
#ifndef NMEA_SIM_OPTIONS_H
#define NMEA_SIM_OPTIONS_H

#include "cmdline.h"
#include "nmea/receiver.h"

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

// Something that happens `at` seconds after the first sentence.
struct timed {
  double at = 0;
  double value = 0;  // degrees of a turn, seconds of a stop or a dropout
};

struct SimOptions {
  // where and how fast
  double rate = 1;             // lines per second on the terminal
  std::optional<double> step;  // seconds of receiver time between sentences; 1 / rate
  std::string link;
  std::optional<std::string> out;  // write here ("-": standard output), no terminal
  long long count = 0;             // 0: no limit

  // a recorded file ...
  std::string file;
  bool relayout = false;
  bool loop = false;

  // ... or a generated route
  double latitude = 35.6812, longitude = 139.7671;
  double heading = 0;
  double speed = 10;  // m/s; 5 with --follow
  std::vector<timed> turns, stops;
  std::optional<std::time_t> utc;  // time of the first sentence; now when not given

  // a vehicle that follows the course decisions of the shared block
  std::string follow;                // the keeper's file the block's key is made from
  double turn_rate = 30;             // degrees per second
  double weave = 0.5;                // degrees the way wanders about the heading
  std::optional<std::string> state;  // the vehicle's state written here after each fix

  // a receiver's whole set of sentences each fix, instead of RMC alone
  bool receiver = false;
  nmea::ReceiverLayout layout;
  std::optional<double> hdop;     // of every fix, in GGA and GSA; else the receiver's own
  std::optional<int> satellites;  // used in every fix; else all it hears well
  std::vector<nmea::SentenceType> sentences = {nmea::SentenceType::gga, nmea::SentenceType::gsa,
                                               nmea::SentenceType::gsv, nmea::SentenceType::rmc,
                                               nmea::SentenceType::vtg};

  // faults
  long long dropout_every = 0;
  double dropout_chance = 0;
  std::vector<timed> dropouts;
  std::uint32_t seed = 1;
  long long broken_every = 0;
  long long other_every = 0;

  double secondsPerSentence() const { return step ? *step : 1 / rate; }
};

// Reads the command line into o: run, help, version, or a usage error
// that says what is wrong (cmdline::finish turns it into the exit code).
cmdline::Result parseOptions(int argc, char** argv, SimOptions& o);

extern const char sim_usage[];

#endif
