/*
 * Produces the sentences to send, from one of three sources: a vehicle to be steered, a computed
 * route or the lines of a file. next() hands out single sentences with any extra lines queued
 * behind them, and nextBurst() a whole receiver burst a fix, or one line from next() when no
 * receiver is asked for. Both count fixes in sentences_, which gives the simulated time and
 * decides when dropouts and broken lines fall due.
 */
#include "feed.h"

#include "noise.h"
#include "sky.h"

#include "nmea/relayout.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <stdexcept>

namespace {

std::vector<std::string> readLines(const std::string& path, bool relayout) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot open " + path + ": " + std::strerror(errno));
  std::vector<std::string> lines;
  nmea::RelayoutTally tally;
  std::string line;
  for (long number = 1; std::getline(in, line); ++number) {
    if (relayout) {
      std::string why;
      // An empty reason means the line is passed over without a message.
      if (auto laid_out = nmea::relayout(line, tally, &why))
        lines.push_back(*laid_out);
      else if (!why.empty())
        std::fprintf(stderr, "nmea-sim: %s:%ld: left out: %s\n", path.c_str(), number, why.c_str());
      continue;
    }
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
    // Whatever ending a line had, it goes out with CR LF; blank lines are dropped.
    if (!line.empty()) lines.push_back(line + "\r\n");
  }
  // Reaching the end of the file sets other flags; bad() stands for a real read error.
  if (in.bad()) throw std::runtime_error("cannot read " + path + ": " + std::strerror(errno));
  if (relayout) std::fprintf(stderr, "nmea-sim: %s: %s\n", path.c_str(), tally.summary().c_str());
  if (lines.empty()) throw std::runtime_error(path + ": no lines to send");
  return lines;
}

}  // namespace

feed::feed(const SimOptions& o) : o_(o), random_(o.seed) {
  if (!o_.follow.empty()) {
    vehicle_.emplace(position{o_.latitude, o_.longitude}, o_.heading, o_.speed, o_.turn_rate, o_.secondsPerSentence(),
                     o_.weave);
    start_ = o_.utc ? *o_.utc : std::time(nullptr);
  } else if (o_.file.empty()) {
    route_.emplace(o_);
  } else {
    lines_ = readLines(o_.file, o_.relayout);
  }
}

RoutePoint feed::advance() { return vehicle_ ? vehicle_->advance() : route_->advance(); }

bool feed::dropout(double t) {
  // sentences_ counts those already sent, hence the + 1: with dropout_every 5 the 5th and 10th
  // drop.
  bool drop = o_.dropout_every > 0 && (sentences_ + 1) % o_.dropout_every == 0;
  // The generator's output is the same everywhere; distributions are not.
  if (o_.dropout_chance > 0 && random_() < o_.dropout_chance * 4294967296.0) drop = true;
  // The end is exclusive: 5 s from 10 covers t = 10 up to, but not including, 15.
  for (const auto& d : o_.dropouts)
    if (t >= d.at && t < d.at + d.value) drop = true;
  return drop;
}

std::string feed::nextSentence(double t) {
  bool drop = dropout(t);
  if (route_ || vehicle_) {
    // advance() runs during a dropout too, so the vehicle moves on unseen and the next valid fix
    // jumps to where it really is.
    nmea::rmc fix = RmcFix(advance(), vehicle_ ? start_ : route_->start());
    if (drop) {
      // A receiver that has lost its fix repeats the last one it had.
      nmea::rmc held = last_valid_ ? *last_valid_ : fix;
      // The clock goes on while the position is held. With no valid fix so far, the current one is
      // held instead.
      held.time = fix.time;
      held.date = fix.date;
      held.status = 'V';
      held.tail = ",,,N";
      fix = held;
    } else {
      last_valid_ = fix;
    }
    last_fix_ = fix;
    return nmea::formatRmc(fix);
  }
  // next() has made sure that line_ is in range.
  std::string line = lines_[line_++];
  if (drop) line = withStatus(line, 'V');
  nmea::RmcReading r = nmea::parseRmc(line);
  if (r.kind == nmea::RmcReading::sentence) last_fix_ = r.value;
  return line;
}

std::optional<std::string> feed::next() {
  // Extras go out before the count is checked, so one queued by the last sentence is still sent.
  // They do not advance sentences_ or the time.
  if (!extra_lines_.empty()) {
    std::string line = extra_lines_.front();
    extra_lines_.pop_front();
    ++extras_;
    return line;
  }
  if (o_.count > 0 && sentences_ >= o_.count) return std::nullopt;
  // Without a file both sides are 0, so the other two sources must be ruled out before this means
  // the end of the lines.
  if (line_ == lines_.size() && !route_ && !vehicle_) {
    if (!o_.loop) return std::nullopt;
    line_ = 0;
  }
  std::string line = nextSentence(sentences_ * o_.secondsPerSentence());
  // Counted before the checks below, so broken_every 10 puts the broken copy right after the 10th
  // sentence.
  ++sentences_;
  if (o_.broken_every > 0 && sentences_ % o_.broken_every == 0) extra_lines_.push_back(broken(line));
  if (o_.other_every > 0 && sentences_ % o_.other_every == 0)
    extra_lines_.push_back(gga(last_fix_ ? &*last_fix_ : nullptr));
  return line;
}

std::optional<std::vector<std::string>> feed::nextBurst() {
  if (!o_.receiver) {
    auto line = next();
    if (!line) return std::nullopt;
    return std::vector<std::string>{*line};
  }
  if (o_.count > 0 && sentences_ >= o_.count) return std::nullopt;
  bool drop = dropout(sentences_ * o_.secondsPerSentence());
  std::time_t start = vehicle_ ? start_ : route_->start();
  nmea::ReceiverFix fix = receiverFixAt(advance(), start, o_.layout.talker, !drop);
  if (o_.hdop) fix.hdop = *o_.hdop;
  if (o_.satellites) keepUsed(fix, *o_.satellites);
  std::vector<std::string> lines = nmea::receiverBurst(fix, o_.layout, o_.sentences);
  // A whole burst counts as one sentence, so count and the intervals are in fixes here.
  ++sentences_;
  if (o_.broken_every > 0 && sentences_ % o_.broken_every == 0 && !lines.empty()) {
    // The line to break is the burst's last RMC, or its last line when it has none. Position 3
    // skips the "$" and a two-letter talker: "$GPRMC,".
    std::string rmc = lines.back();
    for (const auto& line : lines)
      if (line.compare(3, 4, "RMC,") == 0) rmc = line;
    lines.push_back(broken(rmc));
    ++extras_;
  }
  // Includes the broken line, which extras_ counts as well.
  lines_sent_ += static_cast<long long>(lines.size());
  return lines;
}
