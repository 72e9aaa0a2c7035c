#include "recording.h"

#include <cstdio>
#include <cstdlib>
#include <istream>
#include <sstream>

namespace rtc_ctl {

namespace {

const char* kMagic = "rtc-record";
const int kVersion = 1;

}  // namespace

std::string recordingHeader(const std::vector<RecordedPort>& ports) {
  std::string text = std::string(kMagic) + " " + std::to_string(kVersion) + "\n";
  for (const auto& p : ports) {
    text += "port " + p.name + " " + p.type_id;
    for (const auto& t : p.targets) text += " " + t;
    text += "\n";
  }
  return text;
}

std::string recordingLine(double offset, const RecordedPort& port, const Json& record) {
  char when[32];
  std::snprintf(when, sizeof when, "%.6f", offset);
  return std::string(when) + " " + port.name + " " + port.type_id + " " + jsonLine(record) + "\n";
}

Recording readRecording(std::istream& in, const std::string& file) {
  Recording r;
  std::string text;
  int number = 1;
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
    ++number;
    if (text.empty() || text[0] == '#') continue;
    std::istringstream words(text);
    std::string first, name, type_id;
    words >> first >> name >> type_id;
    if (first == "port") {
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
    if (first.empty() || *end != '\0' || !(line.offset >= 0)) throw fail("expected a time offset, not '" + first + "'");
    line.port = r.ports.size();
    for (std::size_t i = 0; i < r.ports.size(); ++i)
      if (r.ports[i].name == name) line.port = i;
    if (line.port == r.ports.size()) throw fail("the port " + name + " has no port line before it");
    if (r.ports[line.port].type_id != type_id)
      throw fail(name + " records " + r.ports[line.port].type_id + ", not " + type_id);
    std::string rest;
    std::getline(words, rest);
    line.record = Json::parse(rest, nullptr, false);
    if (line.record.is_discarded() || !line.record.is_object()) throw fail("the record is not a JSON object");
    r.records.push_back(std::move(line));
  }
  return r;
}

}  // namespace rtc_ctl
