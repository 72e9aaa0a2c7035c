// GPX 1.1 text of a track and a route.
#ifndef NAVSYS_GPX_H
#define NAVSYS_GPX_H

#include <string>
#include <vector>

namespace navsys {

struct GpxPoint {
  double lat = 0;  // decimal degrees, north and east positive
  double lon = 0;
  std::string time;  // xsd:dateTime in UTC; empty: the point has none
};

struct GpxWaypoint {
  double lat = 0;
  double lon = 0;
  std::string name;  // empty: none
};

struct Gpx {
  std::string track_name;
  std::vector<GpxPoint> track;
  std::vector<GpxWaypoint> route;  // empty: no route
};

// `text` fit for an XML element or attribute: & < > " ' escaped, bytes
// that are not UTF-8 and characters XML 1.0 forbids (control characters
// but tab and newline) each made U+FFFD.
std::string xmlText(const std::string& text);

// The whole GPX 1.1 document: a rte when there is a route, then a trk with
// one trkseg; positions with 9 decimals.
std::string gpxText(const Gpx& gpx);

}  // namespace navsys

#endif
