/*
 * Builds the GPX document as one string in memory. Names and times go through the escaping, which
 * walks the text one UTF-8 sequence at a time, so they cannot break the markup or the encoding.
 * Coordinates are formatted straight from numbers and need no escaping.
 */
#include "gpx.h"

#include <cstdio>

namespace navsys {

namespace {

const char replacement[] = "\xEF\xBF\xBD";  // U+FFFD

// The length of the UTF-8 sequence at `i` of `s` when it is a whole and
// valid one (shortest form, no surrogates, at most U+10FFFF), else 0.
std::size_t sequenceAt(const std::string& s, std::size_t i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char first = byte(i);
  std::size_t length;
  unsigned long code;
  if (first < 0x80) return 1;
  // 0xC0 and 0xC1 could only begin an overlong two-byte form, so they are refused here; that is
  // why the overlong test further down looks at lengths 3 and 4 only.
  if (first >= 0xC2 && first <= 0xDF) {
    length = 2;
    code = first & 0x1F;
  } else if (first >= 0xE0 && first <= 0xEF) {
    length = 3;
    code = first & 0x0F;
  } else if (first >= 0xF0 && first <= 0xF4) {
    length = 4;
    code = first & 0x07;
  } else {
    return 0;
  }
  // Must come before the loop, which reads the following bytes without a bounds check of its own.
  if (i + length > s.size()) return 0;
  for (std::size_t k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
    // Each following byte adds six bits: for E2 82 AC the code goes 0x2, 0x82, 0x20AC.
    code = code << 6 | (byte(i + k) & 0x3F);
  }
  const bool overlong = (length == 3 && code < 0x800) || (length == 4 && code < 0x10000);
  const bool surrogate = code >= 0xD800 && code <= 0xDFFF;
  // U+FFFE and U+FFFF are not XML characters either.
  if (overlong || surrogate || code > 0x10FFFF || code == 0xFFFE || code == 0xFFFF) return 0;
  return length;
}

std::string coordinate(double value) {
  // The longest valid coordinate, such as -180.000000000, takes 14 characters; snprintf would cut
  // a longer text at the buffer's end.
  char text[32];
  std::snprintf(text, sizeof text, "%.9f", value);
  return text;
}

// One point's line: <ELEMENT lat=".." lon=".."> with <CHILD>TEXT</CHILD>
// inside when there is a text, else the empty element.
std::string pointLine(const char* indent, const char* element, double lat, double lon, const char* child,
                      const std::string& text) {
  std::string line =
      std::string(indent) + "<" + element + " lat=\"" + coordinate(lat) + "\" lon=\"" + coordinate(lon) + "\"";
  if (text.empty()) return line + "/>\n";
  return line + "><" + child + ">" + xmlText(text) + "</" + child + "></" + element + ">\n";
}

}  // namespace

std::string xmlText(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const char c = text[i];
    const std::size_t length = sequenceAt(text, i);
    if (length == 0) {
      // Only one byte is skipped, so that a valid character right after a broken sequence is kept.
      // E2 82 at the end of the text therefore gives two replacements, one for each byte.
      out += replacement;
      ++i;
      continue;
    }
    if (length > 1) {
      out.append(text, i, length);
      i += length;
      continue;
    }
    ++i;
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&apos;";
        break;
      default:
        // A carriage return is replaced as well, since only tab and newline are let through; 0x7F
        // is kept.
        if (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n')
          out += replacement;
        else
          out += c;
    }
  }
  return out;
}

std::string gpxText(const Gpx& gpx) {
  std::string out =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<gpx version=\"1.1\" creator=\"navsys\" xmlns=\"http://www.topografix.com/GPX/1/1\">\n";
  // The schema's order: the route before the track.
  if (!gpx.route.empty()) {
    out += "  <rte>\n";
    for (const GpxWaypoint& w : gpx.route) out += pointLine("    ", "rtept", w.lat, w.lon, "name", w.name);
    out += "  </rte>\n";
  }
  // The track and its segment are written even when there are no points, unlike the route.
  out += "  <trk>\n";
  if (!gpx.track_name.empty()) out += "    <name>" + xmlText(gpx.track_name) + "</name>\n";
  out += "    <trkseg>\n";
  for (const GpxPoint& p : gpx.track) out += pointLine("      ", "trkpt", p.lat, p.lon, "time", p.time);
  out += "    </trkseg>\n  </trk>\n";
  out += "</gpx>\n";
  return out;
}

}  // namespace navsys
