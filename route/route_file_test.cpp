/*
 * Writes small route files into a temporary directory, reads them with readRouteFile and compares
 * each waypoint, or the whole error message, with a table row. Files to be read and files to be
 * refused have a table each, so a new case is a new row. The remaining tests cover a file that
 * does not exist and the way from routeTextLine back through parseRouteText.
 */
#include "route_file.h"

#include "geo_position.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A file that must be read. Its `name` serves for the path only, as the reader goes by the
// content.
struct Read {
  const char* legend;
  const char* name;  // the file's name
  const char* text;
  route::Route expected;
};

// The expected waypoints are north first, while KML text is longitude first. In the first row the
// wpt stands before the rte and is still left out, the second rte is ignored, and the two blanks
// in "Tokyo  station" become one. In the last row the "\r" before a line end must not turn into a
// name.
const Read good_files[] = {
    {"GPX route, names from <name>, the waypoints beside it left out",
     "r.gpx",
     "<?xml version=\"1.0\"?>\n"
     "<gpx version=\"1.1\" creator=\"test\" xmlns=\"http://www.topografix.com/GPX/1/1\">\n"
     "  <wpt lat=\"1\" lon=\"2\"><name>elsewhere</name></wpt>\n"
     "  <rte><name>the route</name>\n"
     "    <rtept lat=\"35.6812\" lon=\"139.7671\"><ele>40</ele><name>Tokyo  station</name></rtept>\n"
     "    <rtept lat=\"-33.8688\" lon=\"-151.2093\"/>\n"
     "  </rte>\n"
     "  <rte><rtept lat=\"5\" lon=\"5\"/></rte>\n"
     "</gpx>\n",
     {{35.6812, 139.7671, "Tokyo station"}, {-33.8688, -151.2093, ""}}},
    {"GPX waypoints when there is no route",
     "w.gpx",
     "<gpx version=\"1.1\"><wpt lat=\"10.5\" lon=\"20.25\"><name>A</name></wpt>"
     "<wpt lat=\"-0.001\" lon=\"179.9\"><name>B</name></wpt></gpx>",
     {{10.5, 20.25, "A"}, {-0.001, 179.9, "B"}}},
    {"KML LineString, with and without altitude, over lines",
     "l.kml",
     "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
     "<kml xmlns=\"http://www.opengis.net/kml/2.2\"><Document><name>doc</name>\n"
     "<Placemark><name>way</name><LineString><coordinates>\n"
     "  139.7671,35.6812,40 139.7700,35.6820\n"
     "  -151.2093,-33.8688,0\n"
     "</coordinates></LineString></Placemark>\n"
     "<Placemark><name>p</name><Point><coordinates>1,2</coordinates></Point></Placemark>\n"
     "</Document></kml>\n",
     {{35.6812, 139.7671, ""}, {35.6820, 139.7700, ""}, {-33.8688, -151.2093, ""}}},
    {"KML Placemark Points, named by their Placemark",
     "p.kml",
     "<kml><Document><name>doc</name>"
     "<Placemark><name>first</name><Point><coordinates> 139.7671,35.6812 </coordinates></Point></Placemark>"
     "<Placemark><Point><altitudeMode>absolute</altitudeMode><coordinates>-0.5,-10,12.5</coordinates></Point>"
     "</Placemark></Document></kml>",
     {{35.6812, 139.7671, "first"}, {-10, -0.5, ""}}},
    {"text: comments, blank lines, names with blanks, none",
     "r.txt",
     "# a route\n\n  35.6812,139.7671   Tokyo station  \n-33.8688,151.2093\r\n\t# indented comment\n"
     "0,-0.5 on # the equator\n",
     {{35.6812, 139.7671, "Tokyo station"}, {-33.8688, 151.2093, ""}, {0, -0.5, "on # the equator"}}},
};

TEST(RouteFile, ReadsEachForm) {
  support::TempDir dir;
  for (const Read& r : good_files) {
    SCOPED_TRACE(r.legend);
    route::Route got;
    // ASSERT, because after an exception `got` holds nothing to compare; it ends the test, so
    // later rows do not run.
    ASSERT_NO_THROW(got = route::readRouteFile(dir.write(r.name, r.text)));
    // Must hold before the loop, which indexes both lists by the size of `got`.
    ASSERT_EQ(got.size(), r.expected.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
      // EXPECT_DOUBLE_EQ allows a difference of a few units in the last place between the parsed
      // number and the literal.
      EXPECT_DOUBLE_EQ(got[i].north, r.expected[i].north) << i;
      EXPECT_DOUBLE_EQ(got[i].east, r.expected[i].east) << i;
      EXPECT_EQ(got[i].name, r.expected[i].name) << i;
    }
  }
}

struct Bad {
  const char* legend;
  const char* name;
  const char* text;
  // A std::string, unlike its neighbours, because the first row appends geo::position_forms to it.
  std::string message;  // after "DIR/NAME:"
};

const Bad bad_files[] = {
    {"text: no position", "a.txt", "35.1,139.2 A\n\nhere B\n",
     "3: \"here\" is not a position: it takes " + std::string(geo::position_forms)},
    {"text: out of range", "b.txt", "# x\n95,10\n",
     "2: 95,10 is out of range: north from -90 to 90, east from -180 to 180"},
    {"text: nothing but comments", "c.txt", "# only\n\n",
     " no waypoint in it (one position a line, then an optional name)"},
    {"GPX without lon", "d.gpx", "<gpx>\n<rte>\n<rtept lat=\"1\"/>\n</rte></gpx>", "3: <rtept> without lat and lon"},
    {"GPX lat not a number", "e.gpx", "<gpx>\n<wpt lat=\"north\" lon=\"2\"/></gpx>", "2: lat \"north\" is no number"},
    {"GPX lon out of range", "f.gpx", "<gpx><wpt lat=\"1\"\n lon=\"190\"/></gpx>",
     "2: lon 190 is out of range: from -180 to 180"},
    {"GPX without waypoints", "g.gpx", "<gpx>\n<trk/>\n</gpx>\n",
     "1: no waypoint in this GPX: neither rte/rtept nor wpt"},
    {"KML tuple of one number, on its line", "h.kml",
     "<kml><Placemark><LineString><coordinates>\n1,2\n3\n</coordinates></LineString></Placemark></kml>",
     "3: a coordinate is lon,lat or lon,lat,alt, not \"3\""},
    {"KML without waypoints", "m.kml", "<kml><Document>\n<Placemark/>\n</Document></kml>",
     "1: no waypoint in this KML: neither a LineString nor Placemark Points"},
    {"KML latitude out of range", "i.kml",
     "<kml>\n<Placemark><Point><coordinates>10,91</coordinates></Point></Placemark></kml>",
     "2: latitude 91 is out of range: from -90 to 90"},
    {"broken XML", "j.gpx", "<gpx>\n<wpt lat=\"1\" lon=\"2\">\n</gpx>", "3: Opening and ending tag mismatch."},
    {"another XML", "k.xml", "<?xml version=\"1.0\"?>\n<svg/>", "2: neither GPX nor KML: its root element is <svg>"},
};

TEST(RouteFile, RefusesNamingFileLineAndWhat) {
  support::TempDir dir;
  for (const Bad& b : bad_files) {
    SCOPED_TRACE(b.legend);
    const std::string path = dir.write(b.name, b.text);
    try {
      route::readRouteFile(path);
      // Reached only when nothing was thrown. It marks the test as failed but lets the loop go on
      // to the next row.
      ADD_FAILURE() << "read";
    } catch (const route::RouteError& error) {
      // The right side is a std::string, so the characters are compared and not the pointers.
      EXPECT_EQ(error.what(), path + ":" + b.message);
    }
  }
}

TEST(RouteFile, AMissingFileIsNamed) {
  support::TempDir dir;
  try {
    // The path is only made up here: no file is written to it.
    route::readRouteFile(dir.file("none.gpx"));
    ADD_FAILURE() << "read";
  } catch (const route::RouteError& error) {
    // No line number here, since no line was read; the end is the system's text for the error.
    EXPECT_EQ(error.what(), "cannot read the route file " + dir.file("none.gpx") + ": No such file or directory");
  }
}

// Its own lines read back as they were, so that a route can be handed on as text.
TEST(RouteFile, TextLinesReadBack) {
  // Both positions use the seventh decimal, the last one the text form writes: a step of about 1
  // cm in latitude. The values would not read back the same if the writer kept fewer.
  const route::Route r = {{-33.8688001, 151.2093, "Circular Quay"}, {0, -0.0000001, ""}};
  std::string text;
  for (const route::Waypoint& w : r) text += route::routeTextLine(w) + "\n";
  // With an empty name the line ends right after the position, without the blank that would
  // separate a name.
  EXPECT_EQ(text, "-33.8688001,151.2093000 Circular Quay\n0.0000000,-0.0000001\n");
  const route::Route back = route::parseRouteText(text, "handed");
  ASSERT_EQ(back.size(), 2u);
  EXPECT_EQ(back[0].name, "Circular Quay");
  EXPECT_DOUBLE_EQ(back[0].north, -33.8688001);
  // The minus sign must survive even when only the last decimal differs from zero.
  EXPECT_DOUBLE_EQ(back[1].east, -0.0000001);
}

}  // namespace
