/*
 * Builds the imperfect lines sent beside good RMC sentences, as plain text: whole bodies get their
 * frame anew from nmea::frame, while a cut line only gets its line end back.
 */
#include "noise.h"

#include "nmea/sentence.h"

namespace {

const char line_end[] = "\r\n";

}  // namespace

std::string gga(const nmea::rmc* fix) {
  if (!fix) return nmea::frame("GPGGA,,,,,,0,00,,,M,,M,,");
  std::string body = "GPGGA," + nmea::timeText(fix->time);
  body += ',' + nmea::latitudeText(fix->latitude) + ',' + fix->north_south;
  body += ',' + nmea::longitudeText(fix->longitude) + ',' + fix->east_west;
  body += fix->status == 'A' ? ",1,08,0.9,40.0,M,39.0,M,," : ",0,00,,,M,,M,,";
  return nmea::frame(body);
}

std::string broken(std::string_view line) {
  size_t end = line.find_last_not_of(line_end);
  // A line of 11 characters before CR LF keeps 5; one of line ends alone keeps none.
  size_t length = end == std::string_view::npos ? 0 : end + 1;
  return std::string(line.substr(0, length / 2)) + line_end;
}

std::string withStatus(const std::string& line, char status) {
  nmea::unframed u = nmea::unframe(line);
  if (!u.error.empty()) return line;
  auto f = nmea::fields(u.body);
  if (f.size() < 3 || f[0].size() != 5 || f[0].substr(2) != "RMC" || f[2].size() != 1) return line;
  std::string body(u.body);
  // The fields are views into u.body, so this pointer difference is an index that also fits the
  // copy.
  body[f[2].data() - u.body.data()] = status;
  return nmea::frame(body);
}
