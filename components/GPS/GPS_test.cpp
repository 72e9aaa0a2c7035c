// GPS driven in-process on a pseudo-terminal of the test's own, which shows
// the line settings of each reading cycle and can hang up; and without any
// device.
#include "GPS.h"

#include "GPS_expected.h"
#include "component_test.h"
#include "cycle_testing.h"
#include "pty_receiver.h"

#include <gtest/gtest.h>

#include <string>
#include <unistd.h>

namespace {

using namespace component_testing;
using namespace gps_testing;

using GPSTest = DrivenTest<GPS>;

// Checks the settings twice: as the pseudo-terminal saw them during the one reading cycle, and
// again after the cycle has returned.
TEST_F(GPSTest, ReadsWithTheReceiversLineSettingsAndPutsTheOldOnesBack) {
  PtyReceiver receiver({{valid}});
  start(receiver.device());
  EXPECT_EQ(cycleAfterOrder(1).out, valid_console);

  ASSERT_EQ(receiver.cycles().size(), 1u);
  const struct termios tio = receiver.cycles()[0];
  EXPECT_EQ(cfgetispeed(&tio), B57600);
  EXPECT_EQ(cfgetospeed(&tio), B57600);
  // The mask holds PARENB and CSTOPB though the expected value does not, so eight bits, no parity
  // and one stop bit are required. The speed bits, which Linux also keeps in c_cflag, stay out of
  // the comparison.
  EXPECT_EQ(tio.c_cflag & (CSIZE | PARENB | CSTOPB | CRTSCTS | CLOCAL | CREAD),
            static_cast<tcflag_t>(CS8 | CRTSCTS | CLOCAL | CREAD));
  // ICRNL makes the carriage return of "\r\n" end the line already, so the line feed after it is
  // left over as an empty line for the next read.
  EXPECT_EQ(tio.c_iflag, static_cast<tcflag_t>(IGNPAR | ICRNL));
  EXPECT_EQ(tio.c_oflag, 0u);
  // ICANON lets a read return a whole line. As it must stand alone, echo is off too and no
  // received sentence goes back to the receiver.
  EXPECT_EQ(tio.c_lflag, static_cast<tcflag_t>(ICANON));
  for (std::size_t i = 0; i < NCCS; ++i) {
    // Linux takes 0 as "disabled" for the special characters, so no byte of a sentence can erase
    // or kill the line. VEOF keeps its usual Ctrl-D (4); VMIN has no effect while ICANON is set.
    cc_t expected = i == VEOF ? 4 : i == VMIN ? 1 : 0;
    EXPECT_EQ(tio.c_cc[i], expected) << "control character " << i;
  }

  // The receiver's own (raw) settings are back once the cycle is over.
  struct termios after = receiver.settings();
  EXPECT_EQ(after.c_lflag & ICANON, 0u);
  EXPECT_EQ(after.c_iflag & ICRNL, 0u);
}

TEST_F(GPSTest, ReadsAtTheSpeedOfItsKey) {
  PtyReceiver receiver({{valid}});
  GpsKeys keys;
  // Differs from the 57600 expected without keys, so a key that was ignored would show in both
  // directions.
  keys.baud = B9600;
  start(receiver.device(), keys);
  EXPECT_EQ(cycleAfterOrder(1).out, valid_console);
  ASSERT_EQ(receiver.cycles().size(), 1u);
  EXPECT_EQ(cfgetispeed(&receiver.cycles()[0]), B9600);
  EXPECT_EQ(cfgetospeed(&receiver.cycles()[0]), B9600);
}

// Unplugged during the run (its name gone), and plugged in again: a line a
// cycle while it is away, nothing published, and reading again once back.
TEST_F(GPSTest, AReceiverUnpluggedDuringTheRunIsToldEachCycleAndReadAgainWhenBack) {
  // One entry for each cycle that reaches the receiver: the first, the one after the link is back,
  // and the last. The two cycles in between fail at the name and use none.
  PtyReceiver receiver({{valid}, {valid}, {valid}});
  // The component opens the terminal through this link, so its name can vanish and return while
  // the pseudo-terminal itself stays open.
  const std::string link = dir() + "/ttyGPS";
  ASSERT_EQ(symlink(receiver.device().c_str(), link.c_str()), 0);
  start(link);
  TimedRecorder<gpsdata> out(*component, 1);
  // This good read has to come first: a device missing at the first order ends the component, as
  // MissingDeviceIsReportedAndEndsTheComponent shows.
  ASSERT_EQ(cycleAfterOrder(1).out, valid_console);

  ASSERT_EQ(unlink(link.c_str()), 0);
  for (int i = 0; i < 2; ++i) {
    const ConsoleOutput gone = cycleAfterOrder(1);
    EXPECT_EQ(gone.out, "");
    EXPECT_EQ(gone.err, "GPS: receiver gone: " + link + ": No such file or directory; reading again once it is back\n");
  }
  EXPECT_FALSE(driver->exited());
  EXPECT_EQ(out.records().size(), 1u);

  ASSERT_EQ(symlink(receiver.device().c_str(), link.c_str()), 0);
  const ConsoleOutput back = cycleAfterOrder(1);
  EXPECT_EQ(back.out, valid_console);
  EXPECT_EQ(back.err, "GPS: receiver back at " + link + "\n");
  EXPECT_EQ(out.records().size(), 2u);
  EXPECT_EQ(cycleAfterOrder(1).err, "") << "told once";
}

// A read that fails must not bring back the line of an earlier cycle.
TEST_F(GPSTest, FailedReadGivesAnEmptyLine) {
  PtyReceiver::step hang_up;
  hang_up.hang_up = true;
  PtyReceiver receiver({{valid}, hang_up});
  start(receiver.device());
  TimedRecorder<gpsdata> out(*component, 1);

  ASSERT_EQ(cycleAfterOrder(1).out, valid_console);
  ConsoleOutput failed = cycleAfterOrder(1);

  // Had the buffer kept the first cycle's sentence, this would be valid_console again and a second
  // record would go out.
  EXPECT_EQ(failed.out, empty_line_console);
  EXPECT_EQ(out.records().size(), 1u);
  EXPECT_FALSE(driver->exited());
}

// Any access to the device, which does not exist, would end the component.
TEST_F(GPSTest, OrdersOtherThanANewOneTouchNoDevice) {
  start(dir() + "/ttyUSB0");
  TimedRecorder<gpsdata> out(*component, 1);
  // An order of 1 starts a reading; these values stand for zero, a larger number and a negative
  // one.
  for (CORBA::Long data : {0, 2, -1}) {
    SCOPED_TRACE("order " + std::to_string(data));
    ConsoleOutput console = cycleAfterOrder(data);
    EXPECT_EQ(console.out, "");
    EXPECT_EQ(console.err, "");
  }
  // No order is delivered before this cycle, unlike in the loop.
  ConsoleOutput no_order = cycle();
  EXPECT_EQ(no_order.out, "");
  EXPECT_EQ(no_order.err, "");
  EXPECT_FALSE(driver->exited());
  EXPECT_EQ(out.records().size(), 0u);
}

TEST_F(GPSTest, MissingDeviceIsReportedAndEndsTheComponent) {
  const std::string device = dir() + "/ttyUSB0";
  start(device);
  TimedRecorder<gpsdata> out(*component, 1);

  ConsoleOutput console = cycleAfterOrder(1);

  EXPECT_EQ(console.err, device + ": No such file or directory\n");
  EXPECT_EQ(console.out, "");
  EXPECT_TRUE(driver->exited());
  EXPECT_EQ(out.records().size(), 0u);
}

const std::string gga = "$GPGGA,085120.00,3539.12345,N,13945.67890,E,1,08,0.9,12.0,M,31.0,M,,*64\r\n";
const std::string gsv = "$GPGSV,3,1,11,03,03,111,00,04,15,270,00,06,01,010,00,13,06,292,00*74\r\n";

TEST_F(GPSTest, NextRmcPassesOverOtherSentencesAndGivesUpAfterTwoSeconds) {
  // The first burst has its RMC sentence in third place, the second has none, so the second cycle
  // has to run into the time limit.
  PtyReceiver receiver({{gga + gsv + valid}, {gga + gsv}});
  start(receiver.device(), GpsKeys{GpsRead::next_rmc, RmcLayout::fixed});
  TimedRecorder<gpsdata> out(*component, 1);

  EXPECT_EQ(cycleAfterOrder(1).out, valid_console);
  ASSERT_EQ(out.records().size(), 1u);
  expectValidFix(out.records()[0].first);

  const auto began = steady_clock::now();
  ConsoleOutput none = cycleAfterOrder(1);
  // The sentences passed over leave nothing behind: giving up shows an empty line, not the last
  // GSV.
  EXPECT_EQ(none.out, empty_line_console);
  EXPECT_EQ(none.err, "");
  // At least 2.95 s, with 0.05 s of tolerance. There is no upper bound, so a slow machine does not
  // fail the test.
  EXPECT_GE(seconds(began, steady_clock::now()), 2.0 + 1.0 - 0.05);  // the wait, then the cycle's sleep
  EXPECT_EQ(out.records().size(), 1u);
}

TEST_F(GPSTest, FieldsLayoutReadsAnyWidthsAndTheHemispheres) {
  // As a Quectel L76K sends it (gpsd's regression logs): three-decimal time, west.
  const std::string west = "$GNRMC,055234.000,A,4739.71890,N,12219.58362,W,0.00,286.35,050826,,,A,V*13\r\n";
  // The same sentence with 14 for 13 as its checksum, so nothing but the checksum can be why it is
  // refused.
  const std::string broken = "$GNRMC,055234.000,A,4739.71890,N,12219.58362,W,0.00,286.35,050826,,,A,V*14\r\n";
  PtyReceiver receiver({{west}, {broken}});
  start(receiver.device(), GpsKeys{GpsRead::first_line, RmcLayout::fields});
  TimedRecorder<gpsdata> out(*component, 1);

  ConsoleOutput read = cycleAfterOrder(1);
  // The console shows the fields as they were sent, in degrees and minutes and without a sign for
  // west.
  EXPECT_NE(read.out.find("North_latitude:4739.71890  East_longitude:12219.58362  \nAngle_direction:286.35  "),
            std::string::npos)
      << read.out;
  // The decoded longitude: 12219.58362 is 122 degrees and 19.58362 minutes, 122 + 19.58362 / 60 =
  // 122.326394, negative because of the W.
  EXPECT_NE(read.out.find("         : -122.326394\n"), std::string::npos) << read.out;
  EXPECT_EQ(read.err, "");
  ASSERT_EQ(out.records().size(), 1u);
  EXPECT_DOUBLE_EQ(out.records()[0].first.data.north, 47 + 39.71890 / 60);
  EXPECT_DOUBLE_EQ(out.records()[0].first.data.east, -(122 + 19.58362 / 60));
  EXPECT_DOUBLE_EQ(out.records()[0].first.data.angle, 286.35);

  // A wrong checksum: invalid, as a status V would be.
  ConsoleOutput wrong = cycleAfterOrder(1);
  const std::string invalid = ",V*14\n\n***** invalid gpsdata *****\n\n\n";
  // Without this the subtraction below would wrap around on a shorter output and substr would
  // throw.
  ASSERT_GE(wrong.out.size(), invalid.size());
  EXPECT_EQ(wrong.out.substr(wrong.out.size() - invalid.size()), invalid);
  EXPECT_EQ(out.records().size(), 1u);
}

// A sentence cut after the date has no checksum: refused, and told once,
// unless rmc.checksum optional takes it.
const std::string cut_after_date = "$GNRMC,055234.000,A,4739.71890,N,12219.58362,W,0.00,286.35,050826\r\n";

TEST_F(GPSTest, FieldsLayoutRefusesASentenceWithoutChecksumAndSaysSoOnce) {
  // The sentence comes twice because the warning belongs to the first refusal alone, while both
  // cycles must publish nothing.
  PtyReceiver receiver({{cut_after_date}, {cut_after_date}});
  start(receiver.device(), GpsKeys{GpsRead::first_line, RmcLayout::fields});
  TimedRecorder<gpsdata> out(*component, 1);
  ConsoleOutput first = cycleAfterOrder(1);
  EXPECT_NE(first.out.find("***** invalid gpsdata *****"), std::string::npos) << first.out;
  EXPECT_EQ(first.err,
            "GPS: warning: RMC sentences without a checksum are refused (rmc.checksum required); rmc.checksum "
            "optional takes them\n");
  EXPECT_EQ(cycleAfterOrder(1).err, "");
  EXPECT_TRUE(out.records().empty());
}

TEST_F(GPSTest, FieldsLayoutTakesASentenceWithoutChecksumWhenTheKeySaysSo) {
  PtyReceiver receiver({{cut_after_date}});
  GpsKeys keys{GpsRead::first_line, RmcLayout::fields};
  keys.checksum = RmcChecksum::optional;
  start(receiver.device(), keys);
  TimedRecorder<gpsdata> out(*component, 1);
  // Taken by the key's leave, the sentence brings no warning either.
  EXPECT_EQ(cycleAfterOrder(1).err, "");
  ASSERT_EQ(out.records().size(), 1u);
  EXPECT_DOUBLE_EQ(out.records()[0].first.data.east, -(122 + 19.58362 / 60));
}

// The console keeps its bytes; standard error tells once per run.
TEST_F(GPSTest, AnotherLayoutIsToldOnceOnStandardError) {
  std::string south = valid;
  // Index 30 is the hemisphere letter: 7 characters for "$GPRMC,", 10 for the time, 2 for the
  // status and 11 for the latitude, each with its comma.
  south[30] = 'S';
  // One decimal less moves the hemisphere letter to column 29 but leaves the status A at column
  // 17, so the sentence still counts as effective. It would deserve the warning as well, which
  // shows that the warning is not repeated.
  const std::string four_decimals = "$GPRMC,085120.00,A,3539.1234,N,13945.6789,E,0.12,123.45,201226,,,A*55\r\n";
  PtyReceiver receiver({{south}, {four_decimals}});
  start(receiver.device());

  ConsoleOutput first = cycleAfterOrder(1);
  std::string expected = valid_console;
  expected[expected.find(",N,") + 1] = 'S';
  EXPECT_EQ(first.out, expected);
  EXPECT_EQ(first.err,
            "GPS: warning: sentences in another layout than the fixed columns (S at column 30): positions read "
            "from them are wrong; rmc.layout fields (navsys up --nmea-fields) reads them by their commas\n");
  ConsoleOutput second = cycleAfterOrder(1);
  EXPECT_NE(second.out.find("***** effective gpsdata *****"), std::string::npos);
  EXPECT_EQ(second.err, "");
}

// A receiver with three-decimal times shifts the status off column 17, so
// no line is ever decoded; it must still be told, not only be invalid.
TEST_F(GPSTest, AnotherLayoutIsToldEvenWhenNoLineDecodes) {
  // The time fills columns 7 to 16, so its last 0 stands where the comma should be and the comma
  // lands on column 17, where the status is looked for.
  const std::string three_decimals = "$GPRMC,085120.000,A,3539.12345,N,13945.67890,E,0.12,123.45,201226,,,A*60\r\n";
  // Its comma at column 16 and its V at column 17 are in place, and the empty position fields give
  // no sign of another layout.
  const std::string void_fix = "$GPRMC,085121.00,V,,,,,,,201226,,,N*7A\r\n";
  PtyReceiver receiver({{void_fix}, {three_decimals}});
  start(receiver.device());

  ConsoleOutput first = cycleAfterOrder(1);
  EXPECT_NE(first.out.find("***** invalid gpsdata *****"), std::string::npos);
  EXPECT_EQ(first.err, "") << "a void fix without a position fits any layout";
  ConsoleOutput second = cycleAfterOrder(1);
  EXPECT_NE(second.out.find("***** invalid gpsdata *****"), std::string::npos);
  EXPECT_NE(second.err.find("GPS: warning: sentences in another layout than the fixed columns (no comma at column 16)"),
            std::string::npos)
      << second.err;
}

// Uses no device or order: the profile, the ports and the start banner must be there from
// registration and creation alone.
TEST(GPSFrame, RegistersItsProfileAndCreatesOneInstanceWithItsPorts) {
  registered made = registerAndCreate(GPSInit, "GPS");
  ASSERT_NE(made.component, nullptr) << made.console.err;
  EXPECT_EQ(made.console.out, start_banner);
  component_testing::expectProfile(made.component->getProperties(), "GPS", "Console output component");
  component_testing::expectPorts(*made.component, {"in:in:TimedLong", "out:out:gpsdata"});
}

TEST_F(GPSTest, DeactivationPrintsTheEndBanner) {
  // The device does not exist and no order is sent, so the banner cannot depend on a receiver
  // having been opened.
  start(dir() + "/ttyUSB0");
  EXPECT_EQ(deactivate().out, "\n********** GPS data acquisition END **********\n");
}

}  // namespace
