// The frame around every NMEA sentence: "$", the body, "*", two hex digits of
// checksum, CR LF.
#ifndef NMEA_SENTENCE_H
#define NMEA_SENTENCE_H

#include <string>
#include <string_view>
#include <vector>

namespace nmea {

// Two upper-case hex digits: the exclusive or of every character of the body.
std::string checksum(std::string_view body);

// "$" body "*" checksum CR LF, as a receiver sends it.
std::string frame(std::string_view body);

struct unframed {
  std::string_view body;  // between "$" and "*" (or the end of the line)
  std::string error;      // what is wrong, empty when the body can be read
};

// Finds the sentence in one line of a recording: it starts at the last "$"
// (anything before it is line noise); line ends and trailing blanks are
// dropped; a checksum, when there is one, must match.
unframed unframe(std::string_view line);

// The body's fields, split at every comma.
std::vector<std::string_view> fields(std::string_view body);

}  // namespace nmea

#endif
