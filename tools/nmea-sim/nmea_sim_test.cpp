// nmea-sim as a program: what it writes, and how it behaves on a terminal
// that a reader opens, flushes, reads once and closes in every cycle.
#include "support/process.h"
#include "support/temp_dir.h"

#include "nmea/rmc.h"
#include "nmea/sentence.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

// nmea-sim run to its end; its captured output in a directory of its own.
support::RunResult run(const std::vector<std::string>& args) {
  // The directory need only last for the run, because the result carries the exit code and both
  // outputs itself.
  support::TempDir dir;
  return support::run(dir.path(), BIN_nmea_sim, args);
}

// Given as --utc, this makes the time fields start at 093000 and the date field read 180524, so
// tests can compare whole lines.
const char tokyo_morning[] = "2024-05-18T09:30:00";

// The lines of a CR LF text, without their line ends.
std::vector<std::string> linesOf(const std::string& text) {
  // A last piece without CR LF fails the test and is left out of the result, while the lines
  // before it are still returned.
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find("\r\n", at);
    EXPECT_NE(end, std::string::npos) << "line without CR LF: " << text.substr(at);
    // Without this break, npos + 2 would wrap round to 1 and the scan would start over near the
    // beginning of the text.
    if (end == std::string::npos) break;
    lines.push_back(text.substr(at, end - at));
    at = end + 2;
  }
  return lines;
}

// Runs nmea-sim writing to standard output.
std::vector<std::string> simLines(std::vector<std::string> args, std::string* err = nullptr) {
  // The lines go to standard output and no terminal is opened. The caller must give the run an
  // end, with --count or a file that is not looped, since --out without one is refused.
  args.insert(args.begin(), {"--out", "-"});
  auto r = run(args);
  // A failed run is reported here but does not stop the caller, which still gets whatever lines
  // came out. Tests that index the lines therefore assert their number first.
  EXPECT_EQ(r.code, 0) << r.err;
  if (err) *err = r.err;
  return linesOf(r.out);
}

// Checks the columns GPS reads and the checksum.
void expectLaidOut(const std::string& line) {
  // The ASSERT leaves only this function when the line is too short, which keeps the column checks
  // below within the string. The caller's loop goes on with its next line.
  ASSERT_GE(line.size(), 58u) << line;
  // Between these commas lie the time (7 to 15), status (17), latitude (19 to 28), its hemisphere
  // (30), longitude (32 to 42), its hemisphere (44), speed (46 to 49) and course (51 to 56). The
  // date starts at 58. Tests below use the same columns, counted from 0.
  for (size_t comma : {6, 16, 18, 29, 31, 43, 45, 50, 57})
    EXPECT_EQ(line[comma], ',') << "column " << comma << " of " << line;
  EXPECT_TRUE(nmea::unframe(line).error.empty()) << line;
}

// A line that does not parse as a sentence fails the test, but its value is still returned.
nmea::rmc valueOf(const std::string& line) {
  nmea::RmcReading r = nmea::parseRmc(line);
  EXPECT_EQ(r.kind, nmea::RmcReading::sentence) << line << ": " << r.reason;
  return r.value;
}

// Both ends are included: columns 7 to 15 are the nine characters of a time such as 093000.00.
std::string field(const std::string& line, size_t first, size_t last) { return line.substr(first, last - first + 1); }

// Positions are whole numbers of units, so the divisor is made a double to keep the fraction of a
// degree.
double degrees(long long units) { return units / double(nmea::units_per_degree); }

TEST(NmeaSimRoute, StraightDriveIsLaidOutAndMovesAtItsSpeed) {
  // Eleven sentences span ten steps of one second, so at 10 m/s the last fix lies 100 m from the
  // first.
  auto lines = simLines(
      {"--count", "11", "--utc", tokyo_morning, "--start", "35.6812,139.7671", "--heading", "90", "--speed", "10"});
  ASSERT_EQ(lines.size(), 11u);
  for (size_t i = 0; i < lines.size(); ++i) {
    SCOPED_TRACE(lines[i]);
    expectLaidOut(lines[i]);
    EXPECT_EQ(field(lines[i], 0, 6), "$GPRMC,");
    // Numbers below ten get a leading zero: the sentence at index 3 reads 093003.00 and the one at
    // index 10 reads 093010.00.
    EXPECT_EQ(field(lines[i], 7, 15), "0930" + std::string(i < 10 ? "0" : "") + std::to_string(i) + ".00");
    EXPECT_EQ(lines[i][17], 'A');
    EXPECT_EQ(field(lines[i], 46, 49), "19.4");  // 10 m/s is 19.44 knots
    EXPECT_EQ(field(lines[i], 51, 56), "090.00");
    EXPECT_EQ(field(lines[i], 58, 63), "180524");
  }
  nmea::rmc first = valueOf(lines[0]), last = valueOf(lines[10]);
  EXPECT_NEAR(degrees(first.latitude), 35.6812, 1e-6);
  EXPECT_NEAR(degrees(first.longitude), 139.7671, 1e-6);
  // Exact equality holds because latitude is sent to five decimals of a minute, about 2 cm, while
  // a great circle leaving due east strays less than a millimetre from its parallel in 100 m.
  EXPECT_EQ(last.latitude, first.latitude);
  // 100 m east, in degrees of longitude at this latitude; 1e-6 is about 9 cm.
  const double pi = std::acos(-1.0);
  // Meridians draw together by the cosine of the latitude, which leaves some 90,300 m to a degree
  // of longitude here instead of about 111,200 m at the equator.
  double metres_per_degree = 6371008.8 * std::cos(35.6812 * pi / 180) * pi / 180;
  EXPECT_NEAR(degrees(last.longitude - first.longitude) * metres_per_degree, 100, 0.1);
}

TEST(NmeaSimRoute, StepFollowsTheRateUnlessGiven) {
  // At four sentences a second the simulated time moves a quarter of a second each. With --step 1
  // it moves a whole second per sentence, although they are still sent four times a second.
  auto quarter = simLines({"--count", "3", "--utc", tokyo_morning, "--rate", "4"});
  ASSERT_EQ(quarter.size(), 3u);
  EXPECT_EQ(field(quarter[1], 7, 15), "093000.25");
  EXPECT_EQ(field(quarter[2], 7, 15), "093000.50");
  auto whole = simLines({"--count", "2", "--utc", tokyo_morning, "--rate", "4", "--step", "1"});
  ASSERT_EQ(whole.size(), 2u);
  EXPECT_EQ(field(whole[1], 7, 15), "093001.00");
}

TEST(NmeaSimRoute, TurnsAtFifteenDegreesASecondAndStopsStandStill) {
  auto lines = simLines(
      {"--count", "26", "--utc", tokyo_morning, "--heading", "0", "--speed", "10", "--turn", "2:90", "--stop", "12:3"});
  ASSERT_EQ(lines.size(), 26u);
  // The turn told for t=2 first shows at t=3. Its 90 degrees at 15 a second take six steps, so the
  // course reaches 090.00 at t=8 and then holds.
  const char* courses[] = {"000.00", "000.00", "000.00", "015.00", "030.00",
                           "045.00", "060.00", "075.00", "090.00", "090.00"};
  for (size_t t = 0; t < std::size(courses); ++t) EXPECT_EQ(field(lines[t], 51, 56), courses[t]) << "t=" << t;
  // Braking and starting at 2 m/s per second; standing three seconds.
  const char* speeds[] = {"19.4", "15.6", "11.7", "7.78", "3.89", "0.00", "0.00",
                          "0.00", "0.00", "3.89", "7.78", "11.7", "15.6", "19.4"};
  // The list starts at t=12 and its 14 entries end at t=25, the last of the 26 sentences. Losing 2
  // m/s each second, 10 m/s is gone at t=17; the stand lasts until t=20 and t=21 shows 2 m/s,
  // which is 3.89 knots.
  for (size_t i = 0; i < std::size(speeds); ++i) EXPECT_EQ(field(lines[12 + i], 46, 49), speeds[i]) << "t=" << 12 + i;
  // Columns 19 to 44 hold the whole position with its hemisphere letters, which must stay the same
  // text during the stand and change as soon as the vehicle moves off.
  for (size_t t = 18; t <= 20; ++t)
    EXPECT_EQ(field(lines[t], 19, 44), field(lines[17], 19, 44)) << "moved at a stand, t=" << t;
  EXPECT_NE(field(lines[21], 19, 44), field(lines[20], 19, 44));
}

TEST(NmeaSimRoute, DropoutsRepeatTheLastFixWithStatusV) {
  auto lines = simLines(
      {"--count", "10", "--utc", tokyo_morning, "--heading", "45", "--dropout-every", "3", "--dropout-at", "7:2"});
  ASSERT_EQ(lines.size(), 10u);
  std::string statuses;
  for (const auto& l : lines) statuses += l[17];
  // Every third sentence gives V at indexes 2, 5 and 8, and 7:2 gives V for the seconds 7 and 8.
  // Index 8 falls under both and is still one dropout.
  EXPECT_EQ(statuses, "AAVAAVAVVA");
  for (size_t i = 0; i < lines.size(); ++i) {
    SCOPED_TRACE(lines[i]);
    expectLaidOut(lines[i]);
    if (lines[i][17] != 'V') continue;
    // No run of V here is longer than two and the first is at index 2, so the last valid sentence
    // is one or two places back and the index cannot go below zero.
    size_t last_valid = lines[i - 1][17] == 'A' ? i - 1 : i - 2;
    // Position, speed and course are repeated as text from that sentence, while the time must go
    // on.
    EXPECT_EQ(field(lines[i], 19, 56), field(lines[last_valid], 19, 56));
    EXPECT_NE(field(lines[i], 7, 15), field(lines[i - 1], 7, 15));
    // After the date, which ends at column 63, come three empty places and the mode letter, which
    // is N during a dropout.
    EXPECT_EQ(lines[i].substr(64, 5), ",,,N*");
  }
}

TEST(NmeaSimRoute, RandomDropoutsFollowTheSeed) {
  // Only the status letters are kept, giving a string of 200 characters that two runs can be
  // compared by.
  auto statuses = [](const char* seed) {
    std::string s;
    for (const auto& l : simLines({"--count", "200", "--dropout", "0.25", "--seed", seed})) s += l[17];
    return s;
  };
  std::string five = statuses("5");
  EXPECT_EQ(five, statuses("5"));
  EXPECT_NE(five, statuses("6"));
  auto dropouts = std::count(five.begin(), five.end(), 'V');
  // A chance of 0.25 over 200 sentences gives about 50 dropouts. The bounds lie some five standard
  // deviations either side, so they check the chance roughly without fixing the exact sequence.
  EXPECT_GT(dropouts, 20);
  EXPECT_LT(dropouts, 80);
}

TEST(NmeaSimRoute, NoiseLinesTakeSlotsOfTheirOwn) {
  std::string err;
  // --count counts sentences alone: the six asked for bring three broken lines and two others with
  // them, eleven in all.
  auto lines = simLines({"--count", "6", "--broken-every", "2", "--other-every", "3"}, &err);
  // S1 S2 B2 S3 G3 S4 B4 S5 S6 B6 G6
  ASSERT_EQ(lines.size(), 11u);
  // One letter for each line: S a sentence, B a broken line, G a GGA line. After the sixth
  // sentence both kinds are due, and the broken one comes first.
  const std::string kinds = "SSBSGSBSSBG";
  for (size_t i = 0; i < lines.size(); ++i) {
    SCOPED_TRACE(lines[i]);
    // The search runs backwards from i, so a sentence finds itself and a noise line finds the
    // sentence it follows: the G at index 4 finds the S at index 3.
    size_t sentence = kinds.find_last_of('S', i);
    const std::string& of = lines[sentence];
    switch (kinds[i]) {
      case 'S':
        expectLaidOut(lines[i]);
        break;
      case 'B':
        // The size is halved rounding down, and the cut line carries no checksum of its own.
        EXPECT_EQ(lines[i], of.substr(0, of.size() / 2));
        break;
      case 'G':
        // The GGA line takes its time and position from the sentence before it. Searching with
        // rfind from 0 can match only at the very start, so a result of 0 means the line begins
        // with this text.
        EXPECT_EQ(
            lines[i].rfind("$GPGGA," + field(of, 7, 15) + "," + field(of, 19, 30) + "," + field(of, 32, 44) + ",1,", 0),
            0u);
        EXPECT_TRUE(nmea::unframe(lines[i]).error.empty());
        EXPECT_NE(lines[i][17], 'A');  // GPS must not take it for a fix
        break;
    }
  }
  EXPECT_NE(err.find("6 sentences and 5 other lines"), std::string::npos) << err;
}

TEST(NmeaSimRoute, MidnightAndTheSouthernAndWesternHemispheres) {
  auto lines =
      simLines({"--count", "2", "--utc", "2024-12-31T23:59:59", "--start", "-33.8568,-70.6483", "--speed", "0"});
  ASSERT_EQ(lines.size(), 2u);
  // Minutes are the fraction of a degree times 60: 0.8568 gives 51.408 and 0.6483 gives 38.898.
  // South and west show as letters and not as signs. One second later the day, month and year must
  // all roll over together.
  EXPECT_EQ(lines[0].substr(7, 57), "235959.00,A,3351.40800,S,07038.89800,W,0.00,000.00,311224");
  EXPECT_EQ(lines[1].substr(7, 57), "000000.00,A,3351.40800,S,07038.89800,W,0.00,000.00,010125");
}

// --- receiver mode ---

// The sentence types of lines, e.g. "GGA GSA GSV RMC".
std::string typesOf(const std::vector<std::string>& lines) {
  // Each line must have a good checksum, so a broken line cannot be passed in here. The type is
  // the three letters after the dollar sign and the two-letter talker.
  std::string types;
  for (const auto& l : lines) {
    EXPECT_TRUE(nmea::unframe(l).error.empty()) << l;
    types += (types.empty() ? "" : " ") + l.substr(3, 3);
  }
  return types;
}

// The line up to its checksum.
std::string bodyOf(const std::string& line) { return line.substr(0, line.find('*')); }

TEST(NmeaSimReceiver, SendsABurstForEachFix) {
  std::string err;
  // With --receiver, --count counts fixes and not lines, so two fixes of seven sentences each make
  // 14 lines.
  auto lines = simLines({"--receiver", "--count", "2", "--utc", tokyo_morning, "--start", "33.8568S,70.6483W",
                         "--heading", "180", "--speed", "0"},
                        &err);
  const std::string burst = "GGA GSA GSV GSV GSV RMC VTG";
  EXPECT_EQ(typesOf(lines), burst + " " + burst);
  ASSERT_EQ(lines.size(), 14u);
  EXPECT_EQ(bodyOf(lines[0]), "$GPGGA,093000.00,3351.40800,S,07038.89800,W,1,08,0.90,40.0,M,39.0,M,,");
  // The second burst starts at index 7, which puts its RMC at 12 and its VTG at 13. The speed has
  // three decimals here, where the plain sentences use four characters.
  EXPECT_EQ(bodyOf(lines[12]), "$GPRMC,093001.00,A,3351.40800,S,07038.89800,W,0.000,180.00,180524,,,A");
  EXPECT_EQ(bodyOf(lines[13]), "$GPVTG,180.00,T,,M,0.000,N,0.000,K,A");
  EXPECT_NE(err.find("2 fixes in 14 lines, 0 lines dropped"), std::string::npos) << err;

  // The hemisphere letters and the signs give the same route.
  EXPECT_EQ(simLines({"--receiver", "--count", "2", "--utc", tokyo_morning, "--start", "-33.8568,-70.6483", "--heading",
                      "180", "--speed", "0"}),
            lines);
}

TEST(NmeaSimReceiver, LayoutTalkerAndSentencesAsTold) {
  auto lines = simLines({"--receiver",
                         "--count",
                         "2",
                         "--utc",
                         tokyo_morning,
                         "--sentences",
                         "RMC,GSA,GGA",
                         "--talker",
                         "GN",
                         "--time-decimals",
                         "0",
                         "--minute-decimals",
                         "3",
                         "--speed-decimals",
                         "1",
                         "--speed-width",
                         "5",
                         "--start",
                         "47.6062N,122.3321W",
                         "--heading",
                         "90",
                         "--speed",
                         "1"});
  // The sentences come in the order they were listed. Under the talker GN each fix has two GSA
  // lines, where GP has one.
  EXPECT_EQ(typesOf(lines), "RMC GSA GSA GGA RMC GSA GSA GGA");
  ASSERT_EQ(lines.size(), 8u);
  // 0.6062 of a degree is 36.372 minutes and 0.3321 is 19.926. A speed of 1 m/s is 1.94 knots,
  // which with one decimal and a width of five is written 001.9.
  EXPECT_EQ(bodyOf(lines[0]), "$GNRMC,093000,A,4736.372,N,12219.926,W,001.9,90.00,180524,,,A");
  EXPECT_EQ(bodyOf(lines[3]), "$GNGGA,093000,4736.372,N,12219.926,W,1,12,0.90,40.0,M,39.0,M,,");
}

TEST(NmeaSimReceiver, DropoutsEmptyTheFieldsAndBrokenLinesCutTheRmc) {
  std::string err;
  auto lines = simLines({"--receiver", "--count", "3", "--utc", tokyo_morning, "--sentences", "GGA,RMC",
                         "--dropout-every", "2", "--broken-every", "3"},
                        &err);
  // Three fixes of two sentences make six lines, and the third fix adds a broken one. That last
  // line would fail the checksum test in typesOf, so it is kept out of the range below.
  ASSERT_EQ(lines.size(), 7u);
  EXPECT_EQ(typesOf({lines.begin(), lines.begin() + 6}), "GGA RMC GGA RMC GGA RMC");
  // In this mode the second fix, a dropout, has its position left empty, where the plain sentences
  // repeat the last one. Time and date are still sent.
  EXPECT_EQ(bodyOf(lines[2]), "$GPGGA,093001.00,,,,,0,00,99.99,,,,,,");
  EXPECT_EQ(bodyOf(lines[3]), "$GPRMC,093001.00,V,,,,,,,180524,,,N");
  EXPECT_EQ(nmea::parseRmc(lines[3]).kind, nmea::RmcReading::no_position);
  // The broken line is the first half of the third fix's RMC, sent after the whole one, so the fix
  // itself is not lost.
  EXPECT_EQ(lines[6], lines[5].substr(0, lines[5].size() / 2));
  EXPECT_EQ(nmea::parseRmc(lines[5]).value.status, 'A');
  EXPECT_NE(err.find("3 fixes in 7 lines"), std::string::npos) << err;
}

TEST(NmeaSimReceiver, HdopAndSatellitesAsTold) {
  auto lines = simLines({"--receiver", "--count", "1", "--utc", tokyo_morning, "--sentences", "GGA,GSA", "--hdop", "25",
                         "--satellites", "3"});
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(bodyOf(lines[0]), "$GPGGA,093000.00,3540.87200,N,13946.02600,E,1,03,25.00,40.0,M,39.0,M,,");
  // The three satellites used fill the first of twelve places and the other nine stay empty. Only
  // the middle of the three closing figures follows --hdop.
  EXPECT_EQ(bodyOf(lines[1]), "$GPGSA,A,3,10,07,05,,,,,,,,,,1.60,25.00,1.30");
  // Without a fix a receiver uses none, whatever it is told.
  auto lost = simLines({"--receiver", "--count", "1", "--utc", tokyo_morning, "--sentences", "GGA", "--satellites", "3",
                        "--dropout-every", "1"});
  ASSERT_EQ(lost.size(), 1u);
  EXPECT_EQ(bodyOf(lost[0]), "$GPGGA,093000.00,,,,,0,00,99.99,,,,,,");
}

class NmeaSimFiles : public ::testing::Test {
 protected:
  // Returns the path of the written file. The test framework builds a new fixture for each test,
  // so every test has its own directory.
  std::string file(const std::string& content) { return dir_.write("recording.nmea", content); }

  support::TempDir dir_;
};

const std::string fixed_sentence = "$GPRMC,071502.00,A,4303.61452,N,14121.22781,E,0.50,271.30,170325,,,A*56";
// The third decimal of the seconds makes this line one character longer, which moves every field
// after the time one column to the right of the fixed layout.
const std::string millisecond_sentence = "$GPRMC,071503.250,A,4303.61452,N,14121.22781,E,0.50,271.30,170325,,,A*60";

TEST_F(NmeaSimFiles, SendsLinesAsTheyAreAndLoops) {
  // The recording mixes a bare LF, an empty line and a CR LF. The empty line must be skipped, and
  // each sentence must come out with CR LF, as linesOf checks.
  std::string path = file(fixed_sentence + "\n\n" + millisecond_sentence + "\r\n");
  auto lines = simLines({"--file", path, "--loop", "--count", "5"});
  // Two lines with a count of five run through the file twice and then send its first line again.
  EXPECT_EQ(lines, (std::vector<std::string>{fixed_sentence, millisecond_sentence, fixed_sentence, millisecond_sentence,
                                             fixed_sentence}));
  EXPECT_EQ(simLines({"--file", path}).size(), 2u) << "without --loop the file ends it";
}

TEST_F(NmeaSimFiles, RelayoutLeavesOutWhatItCannotRead) {
  std::string path = file(millisecond_sentence + "\n" + "$GPRMC,071504.00,A,4303.61452,N,1\n");
  std::string err;
  auto lines = simLines({"--file", path, "--relayout"}, &err);
  // Dropping the final 0 of the seconds changes the checksum with it: 0x60 XOR 0x30, the code of
  // that character, is 0x50. The run still exits with 0, though the cut second line was left out.
  EXPECT_EQ(lines, std::vector<std::string>{"$GPRMC,071503.25,A,4303.61452,N,14121.22781,E,0.50,271.30,170325,,,A*50"});
  EXPECT_NE(err.find(path + ":2: left out"), std::string::npos) << err;
}

TEST_F(NmeaSimFiles, DropoutsKeepTheLayoutOfTheLine) {
  std::string path = file(fixed_sentence + "\n" + millisecond_sentence + "\n");
  auto lines = simLines({"--file", path, "--dropout-every", "2"});
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], fixed_sentence);
  // The time keeps its three decimals and the mode stays A: only the status and the checksum
  // differ. Turning A into V changes the sum by 0x41 XOR 0x56, which is 0x17, and 0x60 becomes
  // 0x77.
  EXPECT_EQ(lines[1], "$GPRMC,071503.250,V,4303.61452,N,14121.22781,E,0.50,271.30,170325,,,A*77");
}

TEST_F(NmeaSimFiles, UnreadableOrEmptyFileFailsNamingIt) {
  std::string missing = dir_.file("none.nmea");
  auto r = run({"--file", missing});
  // A file that cannot be used ends the run with 1, while a wrong command line gives 2.
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("cannot open " + missing + ": No such file or directory"), std::string::npos) << r.err;
  EXPECT_EQ(r.out, "") << "no terminal may be offered for a file it cannot send";

  // A file of nothing but line ends is treated like an empty one.
  std::string empty = file("\r\n\r\n");
  r = run({"--file", empty});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find(empty + ": no lines to send"), std::string::npos) << r.err;
}

TEST(NmeaSimOptions, WrongCommandLineExitsTwo) {
  // Besides values that are malformed or out of range, the list holds options given without the
  // one they depend on, such as --loop without --file, and pairs that exclude each other, such as
  // --out with --link.
  const std::vector<std::vector<std::string>> wrong = {
      {"--bogus"},
      {"--rate"},
      {"--rate", "0"},
      {"--rate", "fast"},
      {"--count", "0"},
      {"--count", "2.5"},
      {"--turn", "90"},
      {"--stop", "5:-1"},
      {"--start", "91,0"},
      {"--start", "35.68"},
      {"--dropout", "1.5"},
      {"--utc", "yesterday"},
      {"--relayout"},
      {"--loop"},
      {"--file", "x", "--heading", "90"},
      {"--out", "-"},
      {"--out", "-", "--count", "1", "--link", "x"},
      {"surplus"},
      {"--start", "-33.86S,70.65W"},
      {"--start", "33.86N,70.65S"},
      {"--talker", "GN"},
      {"--receiver", "--talker", "gp"},
      {"--receiver", "--sentences", "GGA,GLL"},
      {"--receiver", "--sentences", "RMC,RMC"},
      {"--receiver", "--sentences", ""},
      {"--receiver", "--time-decimals", "4"},
      {"--receiver", "--minute-decimals", "0"},
      {"--receiver", "--speed-width", "0"},
      {"--receiver", "--file", "x"},
      {"--receiver", "--other-every", "2"},
      {"--hdop", "2"},
      {"--receiver", "--hdop", "0.1"},
      {"--receiver", "--satellites", "13"},
      {"--turn-rate", "30"},
      {"--weave", "1"},
      {"--follow", "seghold", "--weave", "11"},
      {"--state", "s"},
      {"--follow", ""},
      {"--follow", "seghold", "--turn-rate", "0"},
      {"--follow", "seghold", "--turn", "5:90"},
      {"--follow", "seghold", "--stop", "5:10"},
      {"--follow", "seghold", "--file", "x"},
      {"--follow", "seghold", "--out", "-", "--count", "1"},
  };
  for (auto args : wrong) {
    std::string shown;
    for (const auto& a : args) shown += a + " ";
    auto r = run(args);
    EXPECT_EQ(r.code, 2) << shown;
    // The message must begin with the program's name, and standard output must stay empty because
    // a reader takes a terminal path from it.
    EXPECT_EQ(r.err.rfind("nmea-sim: ", 0), 0u) << shown << ": " << r.err;
    EXPECT_EQ(r.out, "") << shown;
  }
}

TEST(NmeaSimOptions, HelpDocumentsEveryOption) {
  // Help goes to standard output with exit code 0. The space after --dropout in the list keeps
  // that entry from being satisfied by --dropout-every or --dropout-at.
  auto r = run({"--help"});
  EXPECT_EQ(r.code, 0);
  for (const char* option : {"--rate",
                             "--link",
                             "--out",
                             "--count",
                             "--file",
                             "--relayout",
                             "--loop",
                             "--start",
                             "--heading",
                             "--speed",
                             "--turn",
                             "--stop",
                             "--utc",
                             "--step",
                             "--dropout-every",
                             "--dropout ",
                             "--dropout-at",
                             "--seed",
                             "--broken-every",
                             "--other-every",
                             "--help",
                             "--receiver",
                             "--sentences",
                             "--talker",
                             "--time-decimals",
                             "--minute-decimals",
                             "--speed-decimals",
                             "--speed-width",
                             "--hdop",
                             "--satellites",
                             "--follow",
                             "--turn-rate",
                             "--weave",
                             "--state"})
    EXPECT_NE(r.out.find(option), std::string::npos) << option;
}

// --- on the terminal ---

// One cycle as the GPS component makes it: open, save the settings, apply
// its own, flush, read once, restore, close. The read is guarded by a poll
// so that a faulty simulator fails the test instead of hanging it.
std::string gpsCycle(const std::string& path) {
  // O_NOCTTY keeps the terminal from becoming the controlling terminal of the test process.
  int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY);
  if (fd < 0) return "open failed: " + std::string(std::strerror(errno));
  termios saved{};
  ::tcgetattr(fd, &saved);
  termios line{};
  line.c_cflag = B57600 | CS8 | CRTSCTS | CLOCAL | CREAD;
  // ICRNL turns CR into NL, so the CR LF of a sentence ends two lines: the sentence and an empty
  // one.
  line.c_iflag = IGNPAR | ICRNL;
  // In canonical mode a read returns at most one line, however many are queued. VMIN below has no
  // effect in this mode.
  line.c_lflag = ICANON;
  line.c_cc[VEOF] = 4;
  line.c_cc[VMIN] = 1;
  ::tcflush(fd, TCIFLUSH);
  ::tcsetattr(fd, TCSANOW, &line);
  // If poll times out, this text is returned and shows up in the failure message, since no caller
  // accepts it as a line.
  std::string got = "nothing within 10 s";
  pollfd p{fd, POLLIN, 0};
  if (::poll(&p, 1, 10000) == 1) {
    char buffer[256];
    ssize_t n = ::read(fd, buffer, 255);
    // A failed read returns -1, which as a length would be enormous, so it is taken as an empty
    // string.
    got.assign(buffer, n > 0 ? n : 0);
  }
  ::tcsetattr(fd, TCSANOW, &saved);
  ::close(fd);
  return got;
}

// A whole sentence with CR read as NL, or the empty line of its LF.
bool wholeLine(const std::string& got) {
  if (got == "\n") return true;
  // The one newline must be the last character. Two lines run together or a tail without its end
  // are refused here, and a tail that has lost its dollar sign just below.
  if (got.size() < 2 || got.back() != '\n' || got.find('\n') != got.size() - 1) return false;
  return got[0] == '$' && nmea::parseRmc(got).kind == nmea::RmcReading::sentence;
}

// nmea-sim on a terminal, and the path it printed.
struct RunningSim {
  // The path is the first line the program prints; it stays empty when none comes within ten
  // seconds.
  explicit RunningSim(const std::vector<std::string>& args) : sim(dir.path(), BIN_nmea_sim, args) {
    path = sim.readLine(milliseconds(10000)).value_or("");
  }
  // The directory is declared before the process because members are built in this order: its path
  // is needed to start the process, and it outlives the process when both are destroyed.
  support::TempDir dir;
  support::Process sim;
  std::string path;
};

TEST(NmeaSimTerminal, ReaderOpeningAndClosingEveryCycleGetsWholeLines) {
  RunningSim s({"--rate", "200"});
  ASSERT_EQ(s.path.rfind("/dev/pts/", 0), 0u) << s.path << s.sim.output(support::Stream::Err);
  int sentences = 0;
  // A cycle may yield only the empty line left by an LF, so up to 40 cycles are allowed to collect
  // six sentences.
  for (int cycle = 0; cycle < 40 && sentences < 6; ++cycle) {
    std::string got = gpsCycle(s.path);
    ASSERT_TRUE(wholeLine(got)) << "cycle " << cycle << ": '" << got << "'";
    sentences += got != "\n";
  }
  EXPECT_EQ(sentences, 6);
  s.sim.signal(SIGTERM);
  // An ending signal is a normal end: the simulator prints its report and exits with 0. How many
  // sentences it sent depends on timing, so only the rest of the report is checked.
  EXPECT_EQ(s.sim.waitForExit(milliseconds(10000)), 0);
  EXPECT_NE(s.sim.output(support::Stream::Err).find(" sentences and 0 other lines"), std::string::npos)
      << s.sim.output(support::Stream::Err);
}

// Up to `count` reads of the terminal kept open, each waited for at most 10 s.
std::vector<std::string> terminalReads(const std::string& path, size_t count) {
  std::vector<std::string> got;
  int fd = ::open(path.c_str(), O_RDONLY | O_NOCTTY);
  EXPECT_GE(fd, 0) << path;
  if (fd < 0) return got;
  pollfd p{fd, POLLIN, 0};
  char buffer[256];
  ssize_t n;
  // Stops early on a timeout or when the read gives nothing or fails, as it does once the
  // simulator has closed its end. Callers therefore check how many reads they got.
  while (got.size() < count && ::poll(&p, 1, 10000) == 1 && (n = ::read(fd, buffer, 255)) > 0)
    got.emplace_back(buffer, n);
  ::close(fd);
  return got;
}

TEST(NmeaSimTerminal, CountEndsAfterItsSentencesAndLetsThemBeRead) {
  RunningSim s({"--rate", "1000", "--count", "5"});
  // Five sentences give ten reads, each followed by the empty line of its LF. They are all sent
  // within about 5 ms, so this relies on the simulator waiting up to a second at its end for a
  // reader to take them.
  std::vector<std::string> got = terminalReads(s.path, 10);
  ASSERT_EQ(got.size(), 10u);
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_TRUE(wholeLine(got[i])) << got[i];
    EXPECT_EQ(got[i] == "\n", i % 2 == 1) << "CR ends the sentence, LF an empty line";
  }
  EXPECT_EQ(s.sim.waitForExit(milliseconds(10000)), 0);
  EXPECT_NE(s.sim.output(support::Stream::Err).find("5 sentences"), std::string::npos)
      << s.sim.output(support::Stream::Err);
}

TEST(NmeaSimTerminal, ReceiverBurstsArriveWholeAndInOrder) {
  RunningSim s({"--receiver", "--rate", "5", "--count", "3"});
  std::vector<std::string> got;
  // Three fixes of seven lines, each read as a sentence and an empty line, make 42 reads. The
  // empty ones are left out and the NL is cut off the others.
  for (const auto& line : terminalReads(s.path, 42))
    if (line != "\n") got.push_back(line.substr(0, line.size() - 1));
  const std::string burst = "GGA GSA GSV GSV GSV RMC VTG";
  EXPECT_EQ(typesOf(got), burst + " " + burst + " " + burst);
  EXPECT_EQ(s.sim.waitForExit(milliseconds(10000)), 0);
  EXPECT_NE(s.sim.output(support::Stream::Err).find("3 fixes in 21 lines, 0 lines dropped"), std::string::npos)
      << s.sim.output(support::Stream::Err);

  // A reader that flushes and takes one line, as GPS does, finds a whole
  // sentence of some type wherever in a burst its flush falls.
  RunningSim fast({"--receiver", "--rate", "50"});
  for (int cycle = 0; cycle < 8; ++cycle) {
    std::string line = gpsCycle(fast.path);
    if (line == "\n") continue;
    // wholeLine accepts only RMC, so the form of the line is checked here for a sentence of any
    // type, and its checksum after that.
    ASSERT_TRUE(line.size() > 1 && line[0] == '$' && line.find('\n') == line.size() - 1) << "'" << line << "'";
    EXPECT_TRUE(nmea::unframe(line).error.empty()) << line;
  }
  fast.sim.signal(SIGTERM);
  EXPECT_EQ(fast.sim.waitForExit(milliseconds(10000)), 0);
}

// A suite name of its own for the link tests, which still use the directory and file helper of
// NmeaSimFiles.
class NmeaSimLink : public NmeaSimFiles {};

TEST_F(NmeaSimLink, PointsAtTheTerminalAndGoesAtTheEnd) {
  std::string link = dir_.file("ttyUSB0");
  // The link already exists and points nowhere, so the name is taken although opening it would
  // fail. The simulator has to replace it.
  fs::create_symlink("/dev/pts/stale-from-a-killed-run", link);
  RunningSim s({"--rate", "200", "--link", link});
  ASSERT_FALSE(s.path.empty()) << s.sim.output(support::Stream::Err);
  EXPECT_EQ(fs::read_symlink(link), s.path);
  EXPECT_TRUE(wholeLine(gpsCycle(link)));
  s.sim.signal(SIGINT);
  EXPECT_EQ(s.sim.waitForExit(milliseconds(10000)), 0);
  // symlink_status looks at the link itself. A plain exists would follow it to the vanished
  // terminal and say false even if the link had been left behind.
  EXPECT_FALSE(fs::exists(fs::symlink_status(link)));
}

TEST_F(NmeaSimLink, RefusesToReplaceAnythingButALink) {
  std::string taken = file("keep me");
  auto r = run({"--link", taken});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("cannot link " + taken), std::string::npos) << r.err;
  // The link is made before the path is printed, so a refusal leaves standard output empty.
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(support::readFile(taken), "keep me");
}

// The bytes waiting to be read, or -1 when the terminal cannot be opened or asked.
int queued(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_NOCTTY);
  int bytes = -1;
  if (fd >= 0) ::ioctl(fd, FIONREAD, &bytes);
  ::close(fd);
  return bytes;
}

TEST(NmeaSimTerminal, UnreadQueueDropsLinesInsteadOfBlocking) {
  // Nobody reads: every line past the first few dozen must be dropped.
  RunningSim s({"--rate", "2000", "--count", "1000"});
  EXPECT_EQ(s.sim.waitForExit(milliseconds(20000)), 0) << "stuck on a full terminal";
  std::string err = s.sim.output(support::Stream::Err);
  auto at = err.find("other lines, ");
  ASSERT_NE(at, std::string::npos) << err;
  // The search text is 13 characters long, so the number of dropped lines starts right after it,
  // and stol stops at the space behind the digits.
  EXPECT_GT(std::stol(err.substr(at + 13)), 900) << err;
  EXPECT_NE(err.find("dropped while the terminal was full"), std::string::npos) << err;
}

TEST(NmeaSimTerminal, ReaderFindsWholeLinesAfterTheQueueFilledUp) {
  RunningSim s({"--rate", "2000"});
  ASSERT_FALSE(s.path.empty()) << s.sim.output(support::Stream::Err);
  auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (queued(s.path) < 2000 && std::chrono::steady_clock::now() < give_up)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  // The loop above also ends when its ten seconds are up, so the level is checked once more before
  // the test goes on.
  ASSERT_GE(queued(s.path), 2000) << "the queue never filled";
  for (int cycle = 0; cycle < 3; ++cycle) {
    std::string got = gpsCycle(s.path);
    // Stricter than the first reader test: each cycle flushes the full queue and must then get a
    // sentence, so an empty line is refused as well.
    EXPECT_TRUE(wholeLine(got) && got != "\n") << "cycle " << cycle << ": '" << got << "'";
  }
  s.sim.signal(SIGTERM);
  EXPECT_EQ(s.sim.waitForExit(milliseconds(10000)), 0);
}

}  // namespace
