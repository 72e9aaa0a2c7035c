// The lines nmea-sim sends, one per slot: RMC sentences from a file, a route
// or a vehicle that follows the system, or a receiver's burst of sentences
// for each fix of the route or vehicle, with the dropouts and noise the
// options ask for.
#ifndef NMEA_SIM_FEED_H
#define NMEA_SIM_FEED_H

#include "options.h"
#include "route.h"
#include "vehicle.h"

#include "nmea/rmc.h"

#include <deque>
#include <optional>
#include <random>
#include <string>
#include <vector>

class feed {
 public:
  // Reads --file whole; throws std::runtime_error naming the file when it
  // cannot be read or holds nothing to send.
  explicit feed(const SimOptions& o);

  // The next line with its CR LF; nothing at the end. Not with --receiver.
  std::optional<std::string> next();

  // The lines of the next slot, each with its CR LF: the next line, or with
  // --receiver the whole burst of a fix; nothing at the end.
  std::optional<std::vector<std::string>> nextBurst();

  long long sentences() const { return sentences_; }  // RMC sentences, or fixes of --receiver
  long long extras() const { return extras_; }        // lines of --broken-every and --other-every
  long long lines() const { return lines_sent_; }     // all lines of --receiver

  // The vehicle of --follow, to be steered; null without it.
  vehicle* driven() { return vehicle_ ? &*vehicle_ : nullptr; }

 private:
  RoutePoint advance();  // the next step of the route or the vehicle
  bool dropout(double t);
  std::string nextSentence(double t);

  SimOptions o_;
  std::optional<route> route_;
  std::optional<vehicle> vehicle_;
  std::time_t start_ = 0;           // receiver time of a vehicle's first fix
  std::vector<std::string> lines_;  // of the file, each with CR LF
  size_t line_ = 0;
  std::optional<nmea::rmc> last_fix_, last_valid_;
  std::mt19937 random_;
  std::deque<std::string> extra_lines_;
  long long sentences_ = 0, extras_ = 0, lines_sent_ = 0;
};

#endif
