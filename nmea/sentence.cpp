/*
 * Puts a body between '$' and a checksum and takes it out again. frame and unframe share checksum,
 * the XOR of the characters between '$' and '*'. unframe gives either the body or an error text,
 * and fields splits a body at its commas. The views they return point into the caller's text,
 * which must outlive them.
 */
#include "nmea/sentence.h"

#include <cstdio>

namespace nmea {

std::string checksum(std::string_view body) {
  unsigned char sum = 0;
  for (char c : body) sum ^= static_cast<unsigned char>(c);
  char text[3];
  std::snprintf(text, sizeof text, "%02X", sum);
  return text;
}

std::string frame(std::string_view body) {
  std::string line = "$";
  line.append(body).append("*").append(checksum(body)).append("\r\n");
  return line;
}

namespace {

bool isHex(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

unframed unframe(std::string_view line) {
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n' || line.back() == ' ' || line.back() == '\t'))
    line.remove_suffix(1);
  // The last '$' counts, so the front of a sentence cut off by the next one is dropped.
  size_t start = line.rfind('$');
  if (start == std::string_view::npos) return {{}, "no sentence (no '$')"};
  std::string_view body = line.substr(start + 1);
  std::string_view sum;
  if (size_t star = body.find('*'); star != std::string_view::npos) {
    sum = body.substr(star + 1);
    body = body.substr(0, star);
    if (sum.size() != 2 || !isHex(sum[0]) || !isHex(sum[1]))
      return {{}, "malformed checksum '*" + std::string(sum) + "'"};
  }
  for (char c : body)
    if (c < 0x20 || c > 0x7e) return {{}, "control or non-ASCII character in the sentence"};
  // The checksum is optional: without a '*' nothing is compared, while a bare '*' has already
  // failed on its length.
  if (!sum.empty()) {
    std::string expected = checksum(body);
    if (upper(sum[0]) != expected[0] || upper(sum[1]) != expected[1])
      return {{}, "checksum *" + std::string(sum) + " does not match the sentence (*" + expected + ")"};
  }
  return {body, {}};
}

// Empty fields are kept in their places, so the indexes stay fixed.
std::vector<std::string_view> fields(std::string_view body) {
  std::vector<std::string_view> out;
  for (;;) {
    size_t comma = body.find(',');
    out.push_back(body.substr(0, comma));
    if (comma == std::string_view::npos) return out;
    body.remove_prefix(comma + 1);
  }
}

}  // namespace nmea
