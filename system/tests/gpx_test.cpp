// navsys export --gpx: the GPX text, the route state read, the track log
// with its times gathered from a run directory, and the export read back
// by gpsbabel.
#include "gpx.h"
#include "gpx_export.h"

#include "support/process.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using navsys::Gpx;
using navsys::gpxText;
using navsys::xmlText;

// The three UTF-8 bytes of U+FFFD, the replacement character. The cases below expect one for each
// byte that cannot be kept, not one for each broken sequence.
const std::string fffd = "\xEF\xBF\xBD";

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Joins the notes so that a test can look for one of them without fixing how many there are or
// their order. The newline keeps a searched phrase from matching across two notes.
std::string allNotes(const navsys::Export& out) {
  std::string text;
  for (const std::string& note : out.notes) text += note + "\n";
  return text;
}

// Two kinds of input are replaced: bytes that are not well-formed UTF-8, and well-formed
// characters that XML 1.0 does not allow. U+FFFE is of the second kind, yet it also costs three
// replacements, one for each of its bytes. Tab and newline are control characters that XML does
// allow, so they pass unchanged.
TEST(GpxText, EscapesWhatXmlWouldMisread) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"a&b<c>\"d'", "a&amp;b&lt;c&gt;&quot;d&apos;"},
      {"Z\xC3\xBCrich \xE6\x9D\xB1\xE4\xBA\xAC", "Z\xC3\xBCrich \xE6\x9D\xB1\xE4\xBA\xAC"},  // UTF-8 kept
      {"tab\tand\nnewline", "tab\tand\nnewline"},
      {"bell\x07", "bell" + fffd},               // no control character in XML 1.0
      {"bad\xFF byte", "bad" + fffd + " byte"},  // not UTF-8
      {"cut \xE6\x9D", "cut " + fffd + fffd},    // a sequence cut short
      {"\xC0\xAF", fffd + fffd},                 // overlong '/'
      {"\xED\xA0\x80", fffd + fffd + fffd},      // a surrogate
      {"\xEF\xBF\xBE", fffd + fffd + fffd},      // U+FFFE
  };
  for (const auto& c : cases) EXPECT_EQ(xmlText(c.in), c.out) << c.in;
}

TEST(GpxText, RouteBeforeTrackAndPointsWithoutTimeHaveNone) {
  Gpx gpx;
  gpx.track_name = "/run/a&b/datalog.txt";
  gpx.track = {{35.681236, 139.767125, "2026-12-21T15:43:57.123Z"}, {-33.5, -70.25, ""}};
  // The second waypoint is so close to zero that six decimals would round its latitude away and a
  // shortest form would use an exponent. Nine fixed decimals keep it as -0.000000100. Its empty
  // name must give no name element at all.
  gpx.route = {{35.6, 139.7, "Tokyo <Station> & 'Marunouchi'"}, {-0.0000001, -179.9999999, ""}};
  const std::string text = gpxText(gpx);
  // Searching backwards from position 0 can match only at the very start, so this is a test of the
  // prefix. An XML declaration may have nothing before it, not even a space.
  EXPECT_EQ(text.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<gpx version=\"1.1\"", 0), 0u) << text;
  EXPECT_TRUE(contains(text, "xmlns=\"http://www.topografix.com/GPX/1/1\"")) << text;
  // A missing route fails here too, since find then gives npos, the largest value.
  EXPECT_LT(text.find("<rte>"), text.find("<trk>")) << text;
  EXPECT_TRUE(contains(text, "<name>/run/a&amp;b/datalog.txt</name>")) << text;
  EXPECT_TRUE(
      contains(text, "<trkpt lat=\"35.681236000\" lon=\"139.767125000\"><time>2026-12-21T15:43:57.123Z</time></trkpt>"))
      << text;
  EXPECT_TRUE(contains(text, "<trkpt lat=\"-33.500000000\" lon=\"-70.250000000\"/>")) << text;
  EXPECT_TRUE(contains(text,
                       "<rtept lat=\"35.600000000\" lon=\"139.700000000\"><name>Tokyo &lt;Station&gt; &amp; "
                       "&apos;Marunouchi&apos;</name></rtept>"))
      << text;
  EXPECT_TRUE(contains(text, "<rtept lat=\"-0.000000100\" lon=\"-179.999999900\"/>")) << text;
  EXPECT_FALSE(contains(gpxText(Gpx()), "<rte>")) << "a route without waypoints";
}

// A run directory with a track log and its times.
class GpxExport : public testing::Test {
 protected:
  // The export finds both files in the run directory by these names, and its notes give the full
  // path, so the expected notes are built from the same two functions.
  std::string log() const { return dir.file("datalog.txt"); }
  std::string times() const { return dir.file("datalog.txt.times"); }
  // Each test gets its own fixture and so its own directory: a test that writes no times or no
  // route.state has none.
  support::TempDir dir;
};

TEST_F(GpxExport, FromLineOnWithTheLinesWithoutTimeTold) {
  dir.write("datalog.txt",
            "35.000001\t139.000001\n35.000002\t139.000002\nnan\t139.000003\n35.000004\t139.000004\n"
            "35.000005\t139.000005\n35.000006\t139.000006\n");
  dir.write("datalog.txt.times",
            "1 2026-12-21T15:00:01.000Z\n2 2026-12-21T15:00:02.000Z\n4 2026-12-21T15:00:04.000Z\n"
            "not a time\n");
  const navsys::Export out = navsys::exportOf(dir.path(), 2);
  ASSERT_EQ(out.gpx.track.size(), 4u);  // lines 2, 4, 5, 6; 3 is no position
  EXPECT_DOUBLE_EQ(out.gpx.track[0].lat, 35.000002);
  EXPECT_EQ(out.gpx.track[0].time, "2026-12-21T15:00:02.000Z");
  EXPECT_EQ(out.gpx.track[1].time, "2026-12-21T15:00:04.000Z");
  EXPECT_EQ(out.gpx.track[2].time, "");
  EXPECT_EQ(out.untimed, 2);
  const std::string notes = allNotes(out);
  EXPECT_TRUE(contains(notes, "lines 5-6 of " + log() + " have no time in " + times())) << notes;
  EXPECT_TRUE(contains(notes, log() + ": line 3 is not a position on earth")) << notes;
  EXPECT_TRUE(contains(notes, times() + ": line 4 is not \"LINE TIME\"")) << notes;
  // No route.state was written in this test: that means an empty route, not an error.
  EXPECT_TRUE(out.gpx.route.empty());
}

TEST_F(GpxExport, TimesOfALongerLogAreNotUsed) {
  dir.write("datalog.txt", "35.1\t139.1\n35.2\t139.2\n");
  dir.write("datalog.txt.times", "1 2026-12-21T15:00:01.000Z\n9 2026-12-21T15:00:09.000Z\n");
  const navsys::Export out = navsys::exportOf(dir.path(), 1);
  ASSERT_EQ(out.gpx.track.size(), 2u);
  EXPECT_EQ(out.gpx.track[0].time, "");
  const std::string notes = allNotes(out);
  EXPECT_TRUE(contains(notes, times() + " runs to line 9, past the 2 lines of " + log())) << notes;
  EXPECT_TRUE(contains(notes, "lines 1-2 of " + log() + " have no time")) << notes;
}

// The last line would parse as longitude 13, but without its newline it may be the first half of
// 139.2. Only lines that end are exported, so one point remains. A missing times file is told in a
// note and does not stop the export.
TEST_F(GpxExport, ALogWithoutTimesAndALineStillBeingWritten) {
  dir.write("datalog.txt", "35.1\t139.1\n35.2\t13");
  const navsys::Export out = navsys::exportOf(dir.path(), 1);
  ASSERT_EQ(out.gpx.track.size(), 1u);
  const std::string notes = allNotes(out);
  EXPECT_TRUE(contains(notes, log() + " ends inside a line, still being written: left out")) << notes;
  EXPECT_TRUE(contains(notes, "no " + times() + ": the track has no times")) << notes;
}

TEST_F(GpxExport, ALineNumberPastTheLogIsRefusedByName) {
  dir.write("datalog.txt", "35.1\t139.1\n35.2\t139.2\n");
  EXPECT_EQ(navsys::exportOf(dir.path(), 3).gpx.track.size(), 0u);  // the next run's first line: nothing yet
  try {
    navsys::exportOf(dir.path(), 4);
    ADD_FAILURE() << "exported from line 4 of 2";
  } catch (const std::runtime_error& error) {
    EXPECT_EQ(std::string(error.what()), "--from-line 4: " + log() + " has 2 lines");
  }
}

// gpsbabel as PATH finds it; empty when it is not installed.
std::string gpsbabel() {
  // getenv gives null when PATH is not set, and a stream cannot be built from null, hence the
  // fallback.
  const char* path = std::getenv("PATH");
  std::istringstream dirs(path != nullptr ? path : "/usr/bin:/bin");
  for (std::string dir; std::getline(dirs, dir, ':');)
    if (!dir.empty() && access((dir + "/gpsbabel").c_str(), X_OK) == 0) return dir + "/gpsbabel";
  return "";
}

// gpsbabel's unicsv of a GPX file, as rows of fields (its header first).
std::vector<std::vector<std::string>> unicsv(const std::string& dir, const std::string& gpx, const char* what) {
  // `what` is -t for the track or -r for the route. The file name - sends the rows to standard
  // output, where they are read from.
  const support::RunResult read =
      support::run(dir, gpsbabel(), {what, "-i", "gpx", "-f", gpx, "-o", "unicsv", "-F", "-"});
  // An ASSERT would not compile here, as it returns without a value; callers check the number of
  // rows instead.
  EXPECT_EQ(read.code, 0) << read.err;
  std::vector<std::vector<std::string>> rows;
  std::istringstream lines(read.out);
  for (std::string line; std::getline(lines, line);) {
    std::vector<std::string> fields;
    std::string field;
    // A comma inside quotes belongs to the field, and the quotes themselves are dropped: 1,"a,b"
    // gives the two fields 1 and a,b. Carriage returns are dropped as well, or the last field of a
    // CRLF line would not compare equal.
    bool quoted = false;
    for (char c : line) {
      if (c == '"')
        quoted = !quoted;
      else if (c == ',' && !quoted) {
        fields.push_back(field);
        field.clear();
      } else if (c != '\r')
        field += c;
    }
    // No comma follows the last field, so it is still waiting when the line ends.
    fields.push_back(field);
    rows.push_back(fields);
  }
  return rows;
}

// The export as another program reads it: every position to 1e-6 degrees,
// every time there, the route with its names.
TEST_F(GpxExport, GpsbabelReadsEveryPointAndTimeBack) {
  if (gpsbabel().empty()) GTEST_SKIP() << "gpsbabel is not installed (Debian's gpsbabel); the read-back needs it";
  // The points cover both signs of each coordinate, values next to zero that could turn into
  // exponents, and the edges at the poles and the 180 degree meridian.
  const std::vector<std::pair<double, double>> points = {{35.681236, 139.767125},
                                                         {-33.456789, -70.648274},
                                                         {0.000001, -0.000001},
                                                         {89.999999, 179.999999},
                                                         {-89.999999, -179.999999}};
  std::string log_text, times_text;
  for (std::size_t i = 0; i < points.size(); ++i) {
    char line[64];
    // %lf prints six decimals, exactly as many as the points have, so the log loses nothing of
    // them.
    std::snprintf(line, sizeof line, "%lf\t%lf\n", points[i].first, points[i].second);
    log_text += line;
    // Each line gets its own second and milliseconds, so swapped times would show: i = 4 gives "5
    // 2026-12-21T15:43:14.028Z".
    std::snprintf(line, sizeof line, "%zu 2026-12-21T15:43:%02zu.%03zuZ\n", i + 1, 10 + i, 7 * i);
    times_text += line;
  }
  dir.write("datalog.txt", log_text);
  dir.write("datalog.txt.times", times_text);
  dir.write("route.state",
            "route 2 1 following 10.0\n"
            "wpt 1 35.6812360 139.7671250 10.0 active Tokyo & <Station>\n"
            "wpt 2 -33.4567890 -70.6482740 10.0 ahead Santiago\n");
  const std::string gpx = dir.file("out.gpx");
  // This runs the program itself rather than exportOf, so the options, the message, the exit code
  // and the written file are tested together.
  const support::RunResult exported =
      support::run(dir.path(), BIN_navsys, {"export", "--gpx", gpx, "--run-dir", dir.path()});
  ASSERT_EQ(exported.code, 0) << exported.err;
  EXPECT_EQ(exported.out,
            "navsys: wrote " + gpx + ": 5 track points from line 1 of " + log() + "; the route of 2 waypoints\n");
  EXPECT_EQ(exported.err, "");
  struct stat st;
  ASSERT_EQ(stat(gpx.c_str(), &st), 0);
  // The mask drops the file type bits. What is left must let the owner read and write, and nobody
  // else do anything.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  const auto track = unicsv(dir.path(), gpx, "-t");
  // The extra row is the header. This must be an ASSERT, since the loop below indexes track[i +
  // 1].
  ASSERT_EQ(track.size(), points.size() + 1) << support::readFile(gpx);
  EXPECT_EQ(track[0], (std::vector<std::string>{"No", "Latitude", "Longitude", "Date", "Time"}));
  for (std::size_t i = 0; i < points.size(); ++i) {
    const auto& row = track[i + 1];
    ASSERT_EQ(row.size(), 5u);
    EXPECT_NEAR(std::atof(row[1].c_str()), points[i].first, 1e-6) << i;
    EXPECT_NEAR(std::atof(row[2].c_str()), points[i].second, 1e-6) << i;
    char time[32];
    std::snprintf(time, sizeof time, "15:43:%02zu.%03zu", 10 + i, 7 * i);
    EXPECT_EQ(row[3], "2026/12/21") << i;
    // gpsbabel leaves out milliseconds that are zero.
    EXPECT_EQ(row[4], i == 0 ? std::string("15:43:10") : std::string(time)) << i;
  }
  const auto route = unicsv(dir.path(), gpx, "-r");
  ASSERT_EQ(route.size(), 3u) << support::readFile(gpx);
  EXPECT_EQ(route[1][3], "Tokyo & <Station>");
  EXPECT_NEAR(std::atof(route[2][1].c_str()), -33.456789, 1e-6);
  EXPECT_EQ(route[2][3], "Santiago");
}

// Exit code 1 is for an export that failed, 2 for a command line that is wrong in itself.
TEST_F(GpxExport, FailuresNameTheFile) {
  dir.write("datalog.txt", "35.1\t139.1\n");
  const struct {
    std::vector<std::string> args;
    int code;
    std::string said;
  } cases[] = {
      {{"--gpx", dir.file("nowhere/out.gpx")}, 1, "navsys: error: cannot write " + dir.file("nowhere/out.gpx")},
      {{"--gpx", dir.file("out.gpx"), "--run-dir", dir.file("none")},
       1,
       "navsys: error: no run directory " + dir.file("none")},
      {{"--gpx", dir.path()}, 1, "navsys: error: " + dir.path() + " is a directory"},
      {{"--gpx", dir.file("datalog.txt")},
       1,
       "navsys: error: " + dir.file("datalog.txt") + " is " + dir.file("datalog.txt") + ", which the export reads"},
      {{"--run-dir", dir.path()}, 2, "navsys: navsys export needs --gpx FILE"},
      {{"--gpx", "x.gpx", "--from-line", "0"}, 2, "navsys: --from-line wants a line number from 1, not \"0\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.said);
    std::vector<std::string> args = {"export"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    // The run directory is added only to the cases of code 1 that give nothing but --gpx. The case
    // of a missing directory brings its own, and the usage errors run exactly as listed.
    if (c.args.size() < 3 && c.code == 1) args.insert(args.end(), {"--run-dir", dir.path()});
    const support::RunResult r = support::run(dir.path(), BIN_navsys, args);
    EXPECT_EQ(r.code, c.code) << r.err;
    EXPECT_EQ(r.err.rfind(c.said, 0), 0u) << r.err;
  }
  // One case named the track log as the output. Its content must be untouched, so the refusal has
  // to come before the file is opened for writing.
  EXPECT_EQ(support::readFile(dir.file("datalog.txt")), "35.1\t139.1\n");
  // Latitude 95 is beyond the pole, and it stands on the second line, hence the :2: in the
  // message.
  dir.write("route.state", "route 1 1 following 10\nwpt 1 95 0 10 active A\n");
  const support::RunResult r =
      support::run(dir.path(), BIN_navsys, {"export", "--gpx", dir.file("out.gpx"), "--run-dir", dir.path()});
  EXPECT_EQ(r.code, 1);
  EXPECT_TRUE(contains(r.err, "navsys: error: " + dir.file("route.state") + ":2: ")) << r.err;
  EXPECT_EQ(access(dir.file("out.gpx").c_str(), F_OK), -1) << "written despite the error";
}

// The export reads route.state with the route library's reader, and a
// line it cannot read stops the export with the file and the line.
TEST(RouteState, ALineItCannotReadIsNamed) {
  support::TempDir dir;
  dir.write("datalog.txt", "35.000001\t139.000001\n");
  // The header announces two waypoints, but the first one carries number 2. Waypoints must be
  // numbered in order from 1.
  dir.write("route.state", "route 2 1 following 10\nwpt 2 1 1 10 active A\n");
  try {
    navsys::exportOf(dir.path(), 1);
    ADD_FAILURE() << "exported";
  } catch (const std::runtime_error& error) {
    EXPECT_EQ(std::string(error.what()), dir.file("route.state") + ":2: waypoint 2 where 1 was due");
  }
  // A name runs to the end of its line, spaces included, and is held as written: escaping is left
  // to gpxText.
  dir.write("route.state", "route 1 1 following 10\nwpt 1 35.5 139.5 10 active A & B\n");
  const navsys::Export out = navsys::exportOf(dir.path(), 1);
  ASSERT_EQ(out.gpx.route.size(), 1u);
  EXPECT_EQ(out.gpx.route[0].name, "A & B");
  EXPECT_EQ(out.gpx.route[0].lat, 35.5);
}

}  // namespace
