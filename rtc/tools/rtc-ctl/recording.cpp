/*
 * Writes and reads the line-based recording format and sums up a recording once read. The text of
 * recordingHeader must come before that of recordingLine, because readRecording resolves each
 * record against the port lines already seen. Reading stops at the first bad line with a
 * RecordingError, so a caller never gets part of a recording. The fields are split at white space,
 * with the JSON last because it may contain spaces itself.
 */
#include "recording.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <istream>
#include <sstream>

namespace rtc_ctl {

namespace {

const char* kMagic = "rtc-record";
// The reader accepts this version alone. Its messages spell out the number themselves, so they
// must change along with it.
const int kVersion = 1;

std::string count(std::size_t n) { return std::to_string(n) + (n == 1 ? " record" : " records"); }

// "12.000 s, 1.00 a second": the span of records at `first` to `last`.
std::string spanText(double first, double last, std::size_t n) {
  char text[96];
  const double span = last - first;
  // n records have n - 1 gaps: 13 records over 12 s make 1.00 a second. A single record or a zero
  // span has no rate and would divide by zero.
  if (n < 2 || !(span > 0))
    std::snprintf(text, sizeof text, "over %.3f s", n == 0 ? 0.0 : span);
  else
    std::snprintf(text, sizeof text, "over %.3f s, %.2f a second", span, static_cast<double>(n - 1) / span);
  return text;
}

}  // namespace

std::string recordingSummary(const Recording& r, const std::string& file) {
  const std::size_t n = r.records.size();
  std::string text =
      file + ": " + count(n) + " from " + std::to_string(r.ports.size()) + (r.ports.size() == 1 ? " port" : " ports");
  if (n > 0) {
    // Searched for because readRecording does not require offsets to rise. The n > 0 test keeps
    // the iterators valid to dereference.
    const auto [first, last] = std::minmax_element(r.records.begin(), r.records.end(),
                                                   [](const auto& a, const auto& b) { return a.offset < b.offset; });
    text += " " + spanText(first->offset, last->offset, n);
  }
  text += "\n";
  for (std::size_t i = 0; i < r.ports.size(); ++i) {
    // Each port scans all the records; mine is 0 only at its first one, which sets the start of
    // its span.
    std::size_t mine = 0;
    double first = 0, last = 0;
    for (const auto& line : r.records) {
      if (line.port != i) continue;
      if (mine++ == 0) first = line.offset;
      last = line.offset;
    }
    const RecordedPort& p = r.ports[i];
    text += "  " + p.name + " " + p.type_id + ": " + count(mine);
    if (mine > 0) text += " " + spanText(first, last, mine);
    text += "; played into ";
    for (std::size_t t = 0; t < p.targets.size(); ++t) text += (t == 0 ? "" : " ") + p.targets[t];
    if (p.targets.empty()) text += "nothing (it had no connections: play --into names in-ports)";
    text += "\n";
  }
  return text;
}

std::string recordingHeader(const std::vector<RecordedPort>& ports) {
  std::string text = std::string(kMagic) + " " + std::to_string(kVersion) + "\n";
  for (const auto& p : ports) {
    text += "port " + p.name + " " + p.type_id;
    // A port without targets ends at its type id and reads back with an empty list.
    for (const auto& t : p.targets) text += " " + t;
    text += "\n";
  }
  return text;
}

std::string recordingLine(double offset, const RecordedPort& port, const Json& record) {
  char when[32];
  // Six decimals keep microseconds: 1.5 is written as 1.500000.
  std::snprintf(when, sizeof when, "%.6f", offset);
  return std::string(when) + " " + port.name + " " + port.type_id + " " + jsonLine(record) + "\n";
}

Recording readRecording(std::istream& in, const std::string& file) {
  Recording r;
  std::string text;
  int number = 1;
  // Captures number by reference, so a message carries the line being read at that moment. It
  // returns the error for the caller to throw.
  auto fail = [&](const std::string& why) -> RecordingError {
    return RecordingError(file + ":" + std::to_string(number) + ": " + why);
  };
  if (!std::getline(in, text)) throw RecordingError(file + " is empty, not a recording of rtc-ctl record");
  {
    std::istringstream words(text);
    std::string magic;
    int version = 0;
    if (!(words >> magic >> version) || magic != kMagic)
      throw fail("not a recording of rtc-ctl record (its first line is not \"rtc-record 1\")");
    if (version != kVersion)
      throw fail("a recording of format " + std::to_string(version) + "; this rtc-ctl reads format 1");
  }
  while (std::getline(in, text)) {
    // Counted before blank lines and comments are skipped, so numbers match the file.
    ++number;
    if (text.empty() || text[0] == '#') continue;
    std::istringstream words(text);
    std::string first, name, type_id;
    // Port and record lines both start with three words; missing ones stay empty.
    words >> first >> name >> type_id;
    if (first == "port") {
      // A missing name leaves type_id empty too, so one test covers both.
      if (type_id.empty()) throw fail("a port line names the port and its repository id");
      RecordedPort p{name, type_id, {}};
      for (std::string t; words >> t;) p.targets.push_back(t);
      r.ports.push_back(p);
      continue;
    }
    RecordedLine line;
    line.line = number;
    char* end = nullptr;
    line.offset = std::strtod(first.c_str(), &end);
    // *end catches trailing text such as 1.5x, and the negated comparison refuses NaN as well as
    // negatives. A line of blanks needs the empty test, since strtod would give 0.
    if (first.empty() || *end != '\0' || !(line.offset >= 0)) throw fail("expected a time offset, not '" + first + "'");
    // The size serves as "not found". If a name is listed twice, the later port line wins.
    line.port = r.ports.size();
    for (std::size_t i = 0; i < r.ports.size(); ++i)
      if (r.ports[i].name == name) line.port = i;
    if (line.port == r.ports.size()) throw fail("the port " + name + " has no port line before it");
    if (r.ports[line.port].type_id != type_id)
      throw fail(name + " records " + r.ports[line.port].type_id + ", not " + type_id);
    std::string rest;
    std::getline(words, rest);
    // With exceptions off, bad or absent JSON comes back as a discarded value, reported below with
    // its line.
    line.record = Json::parse(rest, nullptr, false);
    if (line.record.is_discarded() || !line.record.is_object()) throw fail("the record is not a JSON object");
    r.records.push_back(std::move(line));
  }
  return r;
}

}  // namespace rtc_ctl
