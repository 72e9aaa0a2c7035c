// Fixreplay driven in-process: orders in, console bytes and records out.
#include "Fixreplay.h"

#include "component_test.h"
#include "cycle_testing.h"
#include "support/jis.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace component_testing;

// Has to equal the name in Fixreplay.cpp, which is local to that file. It is relative, so the
// tests and the component must share a working directory.
const char* const replay_file = "gpsdata-GPRMC";

// A short drive as a receiver writes it: valid, a dropout, valid again.
const std::string drive =
    "$GPRMC,085120.00,A,3539.12345,N,13945.67890,E,0.12,123.45,201226,,,A*50\r\n"
    "$GPRMC,085121.00,V,3539.12890,N,13945.68012,E,0.00,000.00,201226,,,N*45\r\n"
    "$GPRMC,085122.00,A,3539.13420,N,13945.68230,E,0.34,090.07,201226,,,A*53\r\n";

const char* const drive_console =
    "********** gpsdata line:1 **********\n"
    "Satellite state:A " JIS "\x4d\x2d\x38\x7a" ASCII
    "\n"  // 有効 (valid)
    "********** Data Sending **********\n"
    "Satellite_state: A\n" JIS "\x4b\x4c\x30\x5e" ASCII " : 35.652057\n"  // 北緯 (north latitude)
    JIS "\x45\x6c\x37\x50" ASCII " : 139.761315\n"                        // 東経 (east longitude)
    JIS "\x3f\x4a\x39\x54\x4a\x7d\x30\x4c\x33\x51\x45\x59" ASCII
    " : 123.450000\n"  // 進行方位角度
    "********** Data Sending END **********\n"
    "\n"
    "********** gpsdata line:2 **********\n"
    "Satellite state:V " JIS "\x4c\x35\x38\x7a" ASCII
    "\n"  // 無効 (invalid)
    "********** Data Sending **********\n"
    "Satellite_state: V\n" JIS "\x4b\x4c\x30\x5e" ASCII " : 35.652148\n" JIS "\x45\x6c\x37\x50" ASCII
    " : 139.761335\n" JIS "\x3f\x4a\x39\x54\x4a\x7d\x30\x4c\x33\x51\x45\x59" ASCII
    " : 0.000000\n"
    "********** Data Sending END **********\n"
    "\n"
    "********** gpsdata line:3 **********\n"
    "Satellite state:A " JIS "\x4d\x2d\x38\x7a" ASCII
    "\n"
    "********** Data Sending **********\n"
    "Satellite_state: A\n" JIS "\x4b\x4c\x30\x5e" ASCII " : 35.652237\n" JIS "\x45\x6c\x37\x50" ASCII
    " : 139.761372\n" JIS "\x3f\x4a\x39\x54\x4a\x7d\x30\x4c\x33\x51\x45\x59" ASCII
    " : 90.070000\n"
    "********** Data Sending END **********\n"
    "\n";

// The same sentence as the first line of drive, so its console output is the first block of
// drive_console.
const std::string one_line = "$GPRMC,085120.00,A,3539.12345,N,13945.67890,E,0.12,123.45,201226,,,A*50\r\n";

// Starts the component before each test without giving keys; these tests expect the fixed column
// layout. Tests that choose their keys use FixreplayFieldsTest, where each calls start itself.
class FixreplayTest : public DrivenTest<Fixreplay> {
 protected:
  void SetUp() override {
    DrivenTest::SetUp();
    start();
  }
};

TEST_F(FixreplayTest, ReplaysEveryLineOneSecondApartWhateverItsStatus) {
  writeFile(replay_file, drive);
  TimedRecorder<gpsdata> out(*component, 1);

  steady_clock::time_point ordered = steady_clock::now();
  ConsoleOutput console = cycleAfterOrder(1);

  EXPECT_EQ(console.out, drive_console);
  EXPECT_EQ(console.err, "");
  ASSERT_EQ(out.records().size(), 3u);
  // Worked out from the sentences' digits rather than copied from the console, which shows only
  // six decimals: 13945.67890 becomes 139 + 45.67890 / 60, about 139.761315.
  const struct {
    char state;
    double north, east, angle;
  } sent[] = {
      {'A', 35 + (39 + 12345 / 100000.0) / 60.0, 139 + (45 + 67890 / 100000.0) / 60.0, 123.45},
      {'V', 35 + (39 + 12890 / 100000.0) / 60.0, 139 + (45 + 68012 / 100000.0) / 60.0, 0.0},
      {'A', 35 + (39 + 13420 / 100000.0) / 60.0, 139 + (45 + 68230 / 100000.0) / 60.0, 90.07},
  };
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE("record " + std::to_string(i + 1));
    const gpsdata& record = out.records()[i].first;
    EXPECT_EQ(record.data.state, sent[i].state);
    EXPECT_DOUBLE_EQ(record.data.north, sent[i].north);
    EXPECT_DOUBLE_EQ(record.data.east, sent[i].east);
    EXPECT_DOUBLE_EQ(record.data.angle, sent[i].angle);
    // sendLine fills only the data members, so the time stamp keeps the zeros it was constructed
    // with.
    EXPECT_EQ(record.tm.sec, 0u);
    EXPECT_EQ(record.tm.nsec, 0u);
  }
  // One second before the file is read and one before each line.
  EXPECT_GE(seconds(ordered, out.records()[0].second), 1.95);
  // The bounds lie 0.05 s under the nominal pause to allow for jitter in when a record is noted.
  // There is no upper bound, so a slow machine does not fail the test.
  EXPECT_GE(seconds(out.records()[0].second, out.records()[1].second), 0.95);
  EXPECT_GE(seconds(out.records()[1].second, out.records()[2].second), 0.95);
}

// Each case would print (an error line if nothing else) had it touched the
// file, which is absent.
TEST_F(FixreplayTest, OrdersOtherThanOneTouchNothing) {
  TimedRecorder<gpsdata> out(*component, 1);
  // These orders are new and are read from the port, but onExecute returns at the comparison with
  // 1, before its first sleep and before opening the file.
  for (CORBA::Long data : {0, 2, -1}) {
    SCOPED_TRACE("order " + std::to_string(data));
    ConsoleOutput console = cycleAfterOrder(data);
    EXPECT_EQ(console.out, "");
    EXPECT_EQ(console.err, "");
  }
  // Without a new order onExecute returns even earlier, at isNew().
  ConsoleOutput no_order = cycle();
  EXPECT_EQ(no_order.out, "");
  EXPECT_EQ(no_order.err, "");
  EXPECT_EQ(out.records().size(), 0u);
}

TEST_F(FixreplayTest, AnOrderIsActedOnOnceAndANewOneReplaysFromTheStart) {
  writeFile(replay_file, one_line);
  TimedRecorder<gpsdata> out(*component, 1);
  ASSERT_NE(cycleAfterOrder(1).out, "");
  ASSERT_EQ(out.records().size(), 1u);

  // Gone: reading it again would say so on standard error.
  ASSERT_EQ(std::remove(replay_file), 0);
  // The order 1 was taken off the port by the first cycle's read, so this cycle finds nothing new
  // and never tries to open the file.
  ConsoleOutput again = cycle();
  EXPECT_EQ(again.out, "");
  EXPECT_EQ(again.err, "");
  EXPECT_EQ(out.records().size(), 1u);

  writeFile(replay_file, one_line);
  ConsoleOutput replay = cycleAfterOrder(1);
  EXPECT_EQ(replay.out.rfind("********** gpsdata line:1 **********\n", 0), 0u) << replay.out;
  EXPECT_EQ(replay.out.find("line:2"), std::string::npos) << replay.out;
  EXPECT_EQ(out.records().size(), 2u);
}

// Goes through the ways openReplayFile can fail, on one running component. Each failure must give
// one message, no record and a normal end of the cycle, so that the next order can try again.
TEST_F(FixreplayTest, FileThatCannotBeReadIsReportedAndTriedAgainOnTheNextOrder) {
  TimedRecorder<gpsdata> out(*component, 1);
  ConsoleOutput missing = cycleAfterOrder(1);
  // The message names the directory obtained from getcwd, so the expected text has to be built at
  // run time.
  const std::string here = std::filesystem::current_path().string();
  EXPECT_EQ(missing.err,
            "Fixreplay: cannot open replay file \"gpsdata-GPRMC\" in " + here + ": No such file or directory\n");
  EXPECT_EQ(missing.out, "");
  EXPECT_EQ(out.records().size(), 0u);
  // A missing file is reported but onExecute still returns RTC_OK, so the component keeps running.
  EXPECT_FALSE(driver->exited());

  // In the file's place: what it is, and the cycle ends (a FIFO without a
  // writer would hold it).
  ASSERT_EQ(mkdir(replay_file, 0700), 0);
  // Opening a directory for reading succeeds, so it is the file type from fstat, not an open
  // error, that leads to this message.
  ConsoleOutput directory = cycleAfterOrder(1);
  EXPECT_EQ(directory.err, "Fixreplay: replay file \"gpsdata-GPRMC\" in " + here + " is a directory\n");
  EXPECT_EQ(directory.out, "");
  ASSERT_EQ(rmdir(replay_file), 0);
  // O_NONBLOCK lets the open return although nobody writes to the FIFO; without it this cycle
  // would wait in open and the test would hang.
  ASSERT_EQ(mkfifo(replay_file, 0600), 0);
  ConsoleOutput fifo = cycleAfterOrder(1);
  EXPECT_EQ(fifo.err, "Fixreplay: replay file \"gpsdata-GPRMC\" in " + here + " is not a regular file\n");
  EXPECT_EQ(out.records().size(), 0u);
  ASSERT_EQ(unlink(replay_file), 0);

  // Nothing is remembered from the failures: with a regular file in place the next order replays
  // it without a word on standard error.
  writeFile(replay_file, one_line);
  ConsoleOutput appeared = cycleAfterOrder(1);
  EXPECT_EQ(appeared.err, "");
  EXPECT_EQ(out.records().size(), 1u);
}

// An empty file gives an empty table and no read error, so the loop over the lines does not run
// and there is nothing to report. The pause before the file is opened still takes its second.
TEST_F(FixreplayTest, EmptyFileEndsTheCycleSilently) {
  writeFile(replay_file, "");
  TimedRecorder<gpsdata> out(*component, 1);
  ConsoleOutput console = cycleAfterOrder(1);
  EXPECT_EQ(console.out, "");
  EXPECT_EQ(console.err, "");
  EXPECT_EQ(out.records().size(), 0u);
}

// Creates the component through FixreplayInit and its registered factory, as the program does,
// instead of through the fixture. The START banner comes from onInitialize.
TEST(FixreplayFrame, RegistersItsProfileAndCreatesOneInstanceWithItsPorts) {
  registered made = registerAndCreate(FixreplayInit, "Fixreplay");
  ASSERT_NE(made.component, nullptr) << made.console.err;
  EXPECT_EQ(made.console.out, "\n********** GPS data acquisition START **********\n");
  component_testing::expectProfile(made.component->getProperties(), "Fixreplay", "Console output component");
  component_testing::expectPorts(*made.component, {"in:in:TimedLong", "out:out:gpsdata"});
}

// The console keeps its bytes; standard error tells once per run that the
// positions are wrong.
TEST_F(FixreplayTest, LinesInAnotherLayoutAreToldOncePerRun) {
  // Differs from a line the fixed layout can read by its S. Counting from 0, "$GPRMC," fills
  // columns 0 to 6, the time and its comma 7 to 16, the status 17 and 18, the latitude 19 to 29,
  // which puts the S at column 30 as the warning says.
  const std::string south = "$GPRMC,085121.00,A,3539.12345,S,13945.67890,E,0.12,123.45,201226,,,A*5F\r\n";
  writeFile(replay_file, one_line + south);
  TimedRecorder<gpsdata> out(*component, 1);
  ConsoleOutput first = cycleAfterOrder(1);
  EXPECT_EQ(first.out.substr(0, first.out.find("********** gpsdata line:2")),
            std::string(drive_console).substr(0, std::string(drive_console).find("********** gpsdata line:2")));
  EXPECT_NE(first.out.find(" : 35.652057\n"), first.out.rfind(" : 35.652057\n")) << "line 2 read as north";
  EXPECT_EQ(first.err,
            "Fixreplay: warning: sentences in another layout than the fixed columns (line 2: S at column 30): "
            "positions read from them are wrong; rmc.layout fields (navsys up --nmea-fields) reads them by their "
            "commas\n");
  ConsoleOutput again = cycleAfterOrder(1);
  EXPECT_EQ(again.out, first.out);
  // m_told_layout stays set for the life of the component, so a second replay does not warn again.
  EXPECT_EQ(again.err, "");
  // Two lines for each of two orders: the warning does not keep a line from being sent.
  EXPECT_EQ(out.records().size(), 4u);
}

// A receiver's own recording, replayed as it is: other sentences pass at
// once, a broken RMC is announced and not sent, S and W are negative.
const std::string receiver_stream =
    "$GPGGA,071502.00,4303.61452,N,14121.22781,E,1,08,0.9,12.0,M,31.0,M,,*54\r\n"
    "$GNRMC,055234.000,A,4739.71890,N,12219.58362,W,0.00,286.35,050826,,,A,V*13\r\n"
    "$GPGSV,3,1,11,03,03,111,00,04,15,270,00,06,01,010,00,13,06,292,00*74\r\n"
    "$GPRMC,085120.00,A,3539.12345,N,13945.67890,E,0.12,123.45,201226,,,A*51\r\n"
    "$GPRMC,022021.00,A,3644.759368,S,17444.072860,E,0.0,301.9,071020,18.3,E,A,V*6E\r\n";

const char* const receiver_console =
    "********** gpsdata line:2 **********\n"
    "Satellite state:A " JIS "\x4d\x2d\x38\x7a" ASCII
    "\n"
    "********** Data Sending **********\n"
    "Satellite_state: A\n" JIS "\x4b\x4c\x30\x5e" ASCII " : 47.661982\n" JIS "\x45\x6c\x37\x50" ASCII
    " : -122.326394\n" JIS "\x3f\x4a\x39\x54\x4a\x7d\x30\x4c\x33\x51\x45\x59" ASCII
    " : 286.350000\n"
    "********** Data Sending END **********\n"
    "\n"
    "********** gpsdata line:4 **********\n"
    "***** invalid gpsdata *****\n"
    "\n"
    "********** gpsdata line:5 **********\n"
    "Satellite state:A " JIS "\x4d\x2d\x38\x7a" ASCII
    "\n"
    "********** Data Sending **********\n"
    "Satellite_state: A\n" JIS "\x4b\x4c\x30\x5e" ASCII " : -36.745989\n" JIS "\x45\x6c\x37\x50" ASCII
    " : 174.734548\n" JIS "\x3f\x4a\x39\x54\x4a\x7d\x30\x4c\x33\x51\x45\x59" ASCII
    " : 301.900000\n"
    "********** Data Sending END **********\n"
    "\n";

using FixreplayFieldsTest = DrivenTest<Fixreplay>;

TEST_F(FixreplayFieldsTest, ReadsAnyLayoutByItsCommas) {
  start(RmcKeys{RmcLayout::fields});
  writeFile(replay_file, receiver_stream);
  TimedRecorder<gpsdata> out(*component, 1);
  ConsoleOutput console = cycleAfterOrder(1);
  EXPECT_EQ(console.out, receiver_console);
  EXPECT_EQ(console.err, "");
  ASSERT_EQ(out.records().size(), 2u);
  EXPECT_EQ(out.records()[0].first.data.state, 'A');
  EXPECT_DOUBLE_EQ(out.records()[0].first.data.north, 47 + 39.71890 / 60);
  // W makes the whole value negative, minutes included: -(122 + 19.58362 / 60) is about
  // -122.326394, whereas -122 + 19.58362 / 60 would lie east of it.
  EXPECT_DOUBLE_EQ(out.records()[0].first.data.east, -(122 + 19.58362 / 60));
  EXPECT_DOUBLE_EQ(out.records()[1].first.data.north, -(36 + 44.759368 / 60));
  EXPECT_DOUBLE_EQ(out.records()[1].first.data.east, 174 + 44.07286 / 60);
  EXPECT_DOUBLE_EQ(out.records()[1].first.data.angle, 301.9);
}

// A recording without checksums is refused, and told once, until
// rmc.checksum optional takes it.
TEST_F(FixreplayFieldsTest, ASentenceWithoutChecksumIsReadOnlyWhenTheKeySaysSo) {
  const std::string unchecked = "$GPRMC,085120.00,A,3539.12345,N,13945.67890,E,0.12,123.45,201226\r\n";
  // The sentence stands twice so that the test can tell the two messages apart: the invalid line
  // is printed for each, the warning on standard error only for the first.
  writeFile(replay_file, unchecked + unchecked);
  start(RmcKeys{RmcLayout::fields});
  TimedRecorder<gpsdata> refused(*component, 1);
  ConsoleOutput first = cycleAfterOrder(1);
  EXPECT_EQ(first.out,
            "********** gpsdata line:1 **********\n***** invalid gpsdata *****\n\n"
            "********** gpsdata line:2 **********\n***** invalid gpsdata *****\n\n");
  // An exact comparison, so a second copy of the warning would fail it; m_told_checksum holds it
  // back.
  EXPECT_EQ(first.err,
            "Fixreplay: warning: RMC sentences without a checksum are refused (rmc.checksum required); rmc.checksum "
            "optional takes them\n");
  EXPECT_TRUE(refused.records().empty());
}

// The same sentence as in the test before, now taken. The warning is tied to the checksum being
// required, so standard error stays empty.
TEST_F(FixreplayFieldsTest, ASentenceWithoutChecksumIsReadWithRmcChecksumOptional) {
  writeFile(replay_file, "$GPRMC,085120.00,A,3539.12345,N,13945.67890,E,0.12,123.45,201226\r\n");
  start(RmcKeys{RmcLayout::fields, RmcChecksum::optional});
  TimedRecorder<gpsdata> out(*component, 1);
  EXPECT_EQ(cycleAfterOrder(1).err, "");
  ASSERT_EQ(out.records().size(), 1u);
  EXPECT_DOUBLE_EQ(out.records()[0].first.data.north, 35 + 39.12345 / 60);
}

// The banner is printed by onDeactivated, so it needs no order and no replay file.
TEST_F(FixreplayTest, DeactivationPrintsTheEndBanner) {
  EXPECT_EQ(deactivate().out, "\n********** GPS data acquisition END **********\n");
}

}  // namespace
