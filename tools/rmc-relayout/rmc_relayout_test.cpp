// rmc-relayout as a program: inputs, outputs, counts, failures.
#include "support/process.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;
using support::readFile;

// A recording with one line of each kind; the expected output beside it.
const std::string recording =
    "# three sentences, a GGA, a cold-start V, a bad checksum\n"
    "$GPRMC,071502.250,A,4303.61452,N,14121.22781,E,0.50,271.30,170325,,,A*61\r\n"
    "$GPGGA,071502.00,4303.61452,N,14121.22781,E,1,08,0.9,12.0,M,31.0,M,,*54\r\n"
    "$GPRMC,071502.00,V,,,,,,,170325,,,N*7E\r\n"
    "$GPRMC,071502,A,3441.9012,N,13530.1288,E,005.2,054.7,170325,007.4,W*6A\r\n"
    "$GPRMC,071502.00,A,4303.61452,N,14121.22781,E,0.50,271.30,170325,,,A*57\r\n"
    "\n"
    "$GPRMC,071502.000,A,3441.9012,N,13530.1288,E,0.02,12.75,170325,,,A*51\r\n";

const std::string converted =
    "$GPRMC,071502.25,A,4303.61452,N,14121.22781,E,0.50,271.30,170325,,,A*51\r\n"
    "$GPRMC,071502.00,A,3441.90120,N,13530.12880,E,5.20,054.70,170325,007.4,W*44\r\n"
    "$GPRMC,071502.00,A,3441.90120,N,13530.12880,E,0.02,012.75,170325,,,A*51\r\n";

// The counts add up to 6 for a recording of 8 lines: the comment and the empty line are in none of
// them.
const std::string summary =
    "rmc-relayout: 3 converted, 1 of other types skipped, 1 without a position dropped, "
    "1 unreadable dropped\n";

// A southern line, a western one and a northern-eastern one.
const std::string south_west =
    "$GPRMC,071502.7,A,3351.843217,S,15112.593288,E,0.013,7.5,170325,,,D*76\r\n"
    "$GNRMC,201530.00,A,4739.78364,N,12219.58364,W,0.010,,170325,,,A,V*02\r\n" +
    converted.substr(0, converted.find('\n') + 1);

// Runs the built program as a separate process, so the tests see just what a user sees: exit code,
// both output streams and files.
class RmcRelayout : public ::testing::Test {
 protected:
  // The program's captured output goes beside, not into, the files it is given.
  support::RunResult run(std::vector<std::string> args, const std::string& input = {}) {
    // BIN_rmc_relayout is the program's path and has to be defined by the build. The 30 seconds
    // limit a run that hangs.
    return support::run(runs_.path(), BIN_rmc_relayout, args, {}, std::chrono::seconds(30), input);
  }

  // Holds only files a test names itself. Two tests look at what is left in it, so anything else
  // put here would break them.
  support::TempDir dir_;
  support::TempDir runs_;
};

TEST_F(RmcRelayout, StandardInputToStandardOutputWithCountsAndNotes) {
  auto r = run({}, recording);
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, converted);
  EXPECT_EQ(r.err,
            "rmc-relayout: standard input:6: dropped: checksum *57 does not match the "
            "sentence (*56)\n" +
                summary);
}

// An empty standard input between two files adds nothing and is no error. The counts run over all
// inputs: 3 + 3 converted and 1 + 1 of other types.
TEST_F(RmcRelayout, FilesInOrderToAnOutputFile) {
  std::string first = dir_.write("first.nmea", recording);
  std::string second = dir_.write("second.nmea", recording);
  std::string out = dir_.file("gpsdata-GPRMC");
  auto r = run({"-o", out, first, "-", second}, "");
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(readFile(out), converted + converted);
  EXPECT_NE(r.err.find(first + ":6: dropped"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("6 converted, 2 of other types"), std::string::npos) << r.err;
}

// The fixed columns hold the letters but the decoder does not read them:
// each such line is told, and still converted.
TEST_F(RmcRelayout, WarnsOnEachLineSouthOrWest) {
  // Besides the warnings this covers rounding and empty fields: minutes 51.843217 become 51.84322,
  // speed 0.013 becomes 0.01, course 7.5 becomes 007.50 and an empty course 000.00.
  auto r = run({}, south_west);
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out,
            "$GPRMC,071502.70,A,3351.84322,S,15112.59329,E,0.01,007.50,170325,,,D*48\r\n"
            "$GNRMC,201530.00,A,4739.78364,N,12219.58364,W,0.01,000.00,170325,,,A,V*2C\r\n" +
                converted.substr(0, converted.find('\n') + 1));
  EXPECT_NE(r.err.find("standard input:1: warning: southern latitude: GPS and Fixreplay do not read the "
                       "hemisphere in the fixed layout and take it for north;"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("standard input:2: warning: western longitude:"), std::string::npos) << r.err;
  // The third line lies north and east, so no note of any kind may name it.
  EXPECT_EQ(r.err.find("standard input:3:"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("rmc.layout fields (navsys up --nmea-fields)"), std::string::npos) << r.err;
}

// Each case gives the input, the expected exit code and a text that standard error must contain.
TEST_F(RmcRelayout, StrictFailsOnAnyDroppedLineAndLeavesNoFile) {
  struct strict_case {
    const char* legend;
    std::string input;
    int code;
    const char* message;
  };
  // The succeeding case has to stay last: its file is the single entry that the count after the
  // loop expects.
  const strict_case cases[] = {
      {"an unreadable line and a V without position", recording, 1, "2 lines dropped (--strict)"},
      {"lines south and west, none dropped", south_west, 1,
       "2 lines south or west, which the fixed layout reads as north and east (--strict)"},
      {"only a sentence of another type beside a good one",
       "$GPGGA,071502.00,4303.61452,N,14121.22781,E,1,08,0.9,12.0,M,31.0,M,,*54\r\n" +
           converted.substr(0, converted.find('\n') + 1),
       0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.legend);
    std::string out = dir_.file("strict-out");
    // Removes the file of an earlier case, so that the existence test below judges this run alone.
    fs::remove(out);
    auto r = run({"--strict", "--output", out}, c.input);
    EXPECT_EQ(r.code, c.code) << r.err;
    // The file must be there exactly when the run succeeded.
    EXPECT_EQ(fs::exists(out), c.code == 0);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
  // Nothing but the final name may be left behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_.path()), fs::directory_iterator()), 1);
}

// The output is opened before the input is found missing, so the empty directory at the end shows
// that neither FILE nor a temporary beside it stays behind.
TEST_F(RmcRelayout, MissingInputFailsNamingIt) {
  std::string out = dir_.file("never");
  std::string missing = dir_.file("no-such.nmea");
  auto r = run({"-o", out, missing});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("cannot open " + missing + ": No such file or directory"), std::string::npos) << r.err;
  EXPECT_TRUE(fs::is_empty(dir_.path()));
}

TEST_F(RmcRelayout, UnwritableOutputFailsNamingIt) {
  // The parent directory does not exist, so the file cannot be created, and the message has to
  // give the path as it was passed.
  std::string out = dir_.file("no-such-dir/out");
  auto r = run({"-o", out}, recording);
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("cannot create " + out), std::string::npos) << r.err;
}

TEST_F(RmcRelayout, WrongCommandLineExitsTwo) {
  // An unknown long option, an option without its value and an unknown short option.
  for (auto args : {std::vector<std::string>{"--bogus"}, {"-o"}, {"-x"}}) {
    auto r = run(args);
    EXPECT_EQ(r.code, 2) << args[0];
    // rfind with position 0 looks only at the start, so this asks that the message begin with the
    // program's name.
    EXPECT_EQ(r.err.rfind("rmc-relayout: ", 0), 0u) << r.err;
    EXPECT_EQ(r.out, "");
  }
  // Help that was asked for is a success and goes to standard output, unlike the errors above.
  auto help = run({"--help"});
  EXPECT_EQ(help.code, 0);
  EXPECT_NE(help.out.find("--strict"), std::string::npos);
}

}  // namespace
