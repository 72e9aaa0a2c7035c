// GPS driven in-process, reading from a pseudo-terminal in place of the
// receiver: orders in, console bytes and records out.
#include "GPS.h"

#include "component_test.h"
#include "cycle_testing.h"
#include "pty_receiver.h"

#include <gtest/gtest.h>

#include <string>

// Shift sequences of ISO-2022-JP: into JIS X 0208, back to ASCII.
#define JIS "\x1b$B"
#define ASCII "\x1b(B"

namespace {

using namespace component_testing;

const std::string valid =
    "$GPRMC,085120.00,A,3539.12345,N,13945.67890,E,0.12,123.45,201226,,,A*50\r\n";
const std::string dropout =
    "$GPRMC,085121.00,V,3539.12890,N,13945.68012,E,0.00,000.00,201226,,,N*45\r\n";

// The carriage return arrives as a newline; the line feed after it is left
// for the flush of the next cycle.
const char* const valid_console =
    "\n"
    "\n"
    "***** gpsdata *****\n"
    "$GPRMC,085120.00,A,3539.12345,N,13945.67890,E,0.12,123.45,201226,,,A*50\n"
    "\n"
    "***** effective gpsdata *****\n"
    "North_latitude:3539.12345  East_longitude:13945.67890  \n"
    "Angle_direction:123.45  Satellite state:A " JIS "\x4d\x2d\x38\x7a" ASCII "\n"  // 有効 (valid)
    "\n"
    "********** Data Sending **********\n"
    "Satellite state : " JIS "\x4d\x2d\x38\x7a" ASCII " A\n"
    JIS "\x4b\x4c\x30\x5e" ASCII "         : 35.652057\n"   // 北緯 (north latitude)
    JIS "\x45\x6c\x37\x50" ASCII "         : 139.761315\n"  // 東経 (east longitude)
    JIS "\x3f\x4a\x39\x54\x4a\x7d\x30\x4c\x33\x51\x45\x59" ASCII " : 123.450000\n"  // 進行方位角度
    "********** Data Sending END **********\n";

const char* const dropout_console =
    "\n"
    "\n"
    "***** gpsdata *****\n"
    "$GPRMC,085121.00,V,3539.12890,N,13945.68012,E,0.00,000.00,201226,,,N*45\n"
    "\n"
    "***** invalid gpsdata *****\n"
    "\n"
    "\n";

// An empty line read: the line itself, the newline after it, then invalid.
const char* const empty_line_console =
    "\n"
    "\n"
    "***** gpsdata *****\n"
    "\n"
    "***** invalid gpsdata *****\n"
    "\n"
    "\n";

using GPSTest = DrivenTest<GPS>;

TEST_F(GPSTest, ValidSentenceIsShownDecodedAndSentOnce)
{
  PtyReceiver receiver({{valid}});
  start(receiver.device());
  TimedRecorder<gpsdata> out(*component, 1);

  console_output console = cycle_after_order(1);

  EXPECT_EQ(console.out, valid_console);
  EXPECT_EQ(console.err, "");
  ASSERT_EQ(out.records().size(), 1u);
  const gpsdata& fix = out.records()[0].first;
  EXPECT_EQ(fix.data.state, 'A');
  EXPECT_DOUBLE_EQ(fix.data.north, 35 + (39 + 12345 / 100000.0) / 60.0);
  EXPECT_DOUBLE_EQ(fix.data.east, 139 + (45 + 67890 / 100000.0) / 60.0);
  EXPECT_DOUBLE_EQ(fix.data.angle, 123.45);
  EXPECT_EQ(fix.tm.sec, 0u);
  EXPECT_EQ(fix.tm.nsec, 0u);
}

TEST_F(GPSTest, ReadsWithTheReceiversLineSettingsAndPutsTheOldOnesBack)
{
  PtyReceiver receiver({{valid}});
  start(receiver.device());
  cycle_after_order(1);

  ASSERT_EQ(receiver.cycles().size(), 1u);
  const struct termios tio = receiver.cycles()[0];
  EXPECT_EQ(cfgetispeed(&tio), B57600);
  EXPECT_EQ(cfgetospeed(&tio), B57600);
  EXPECT_EQ(tio.c_cflag & (CSIZE | PARENB | CSTOPB | CRTSCTS | CLOCAL | CREAD),
            static_cast<tcflag_t>(CS8 | CRTSCTS | CLOCAL | CREAD));
  EXPECT_EQ(tio.c_iflag, static_cast<tcflag_t>(IGNPAR | ICRNL));
  EXPECT_EQ(tio.c_oflag, 0u);
  EXPECT_EQ(tio.c_lflag, static_cast<tcflag_t>(ICANON));
  for (std::size_t i = 0; i < NCCS; ++i) {
    cc_t expected = i == VEOF ? 4 : i == VMIN ? 1 : 0;
    EXPECT_EQ(tio.c_cc[i], expected) << "control character " << i;
  }

  // The receiver's own (raw) settings are back once the cycle is over.
  struct termios after = receiver.settings();
  EXPECT_EQ(after.c_lflag & ICANON, 0u);
  EXPECT_EQ(after.c_iflag & ICRNL, 0u);
}

TEST_F(GPSTest, DropoutIsShownAsInvalidAndNotSent)
{
  PtyReceiver receiver({{dropout}});
  start(receiver.device());
  TimedRecorder<gpsdata> out(*component, 1);

  console_output console = cycle_after_order(1);

  EXPECT_EQ(console.out, dropout_console);
  EXPECT_EQ(console.err, "");
  EXPECT_EQ(out.records().size(), 0u);
}

TEST_F(GPSTest, EachOrderIsAWholeCycleOfItsOwn)
{
  PtyReceiver receiver({{valid}, {valid}});
  start(receiver.device());
  TimedRecorder<gpsdata> out(*component, 1);

  steady_clock::time_point first = steady_clock::now();
  EXPECT_EQ(cycle_after_order(1).out, valid_console);
  steady_clock::time_point second = steady_clock::now();
  EXPECT_EQ(cycle_after_order(1).out, valid_console);
  steady_clock::time_point end = steady_clock::now();

  EXPECT_EQ(receiver.cycles().size(), 2u);
  EXPECT_EQ(out.records().size(), 2u);
  // Each cycle ends with its one-second pause.
  EXPECT_GE(seconds(first, second), 0.95);
  EXPECT_GE(seconds(second, end), 0.95);
}

// Any access to the device, which does not exist, would end the component.
TEST_F(GPSTest, OrdersOtherThanANewOneTouchNoDevice)
{
  start(dir() + "/ttyUSB0");
  TimedRecorder<gpsdata> out(*component, 1);
  for (CORBA::Long data : {0, 2, -1}) {
    SCOPED_TRACE("order " + std::to_string(data));
    console_output console = cycle_after_order(data);
    EXPECT_EQ(console.out, "");
    EXPECT_EQ(console.err, "");
  }
  console_output no_order = cycle();
  EXPECT_EQ(no_order.out, "");
  EXPECT_EQ(no_order.err, "");
  EXPECT_FALSE(driver->exited());
  EXPECT_EQ(out.records().size(), 0u);
}

TEST_F(GPSTest, MissingDeviceIsReportedAndEndsTheComponent)
{
  const std::string device = dir() + "/ttyUSB0";
  start(device);
  TimedRecorder<gpsdata> out(*component, 1);

  console_output console = cycle_after_order(1);

  EXPECT_EQ(console.err, device + ": No such file or directory\n");
  EXPECT_EQ(console.out, "");
  EXPECT_TRUE(driver->exited());
  EXPECT_EQ(out.records().size(), 0u);
}

// A read that fails must not bring back the line of an earlier cycle.
TEST_F(GPSTest, FailedReadGivesAnEmptyLine)
{
  PtyReceiver::step hang_up;
  hang_up.hang_up = true;
  PtyReceiver receiver({{valid}, hang_up});
  start(receiver.device());
  TimedRecorder<gpsdata> out(*component, 1);

  ASSERT_EQ(cycle_after_order(1).out, valid_console);
  console_output failed = cycle_after_order(1);

  EXPECT_EQ(failed.out, empty_line_console);
  EXPECT_EQ(out.records().size(), 1u);
  EXPECT_FALSE(driver->exited());
}

TEST(GPSFrame, RegistersItsProfileAndCreatesOneInstanceWithItsPorts)
{
  registered made = register_and_create(GPSInit, "GPS");
  ASSERT_NE(made.component, nullptr) << made.console.err;
  EXPECT_EQ(made.console.out, "\n********** GPS data acquisition START **********\n");
  cycle_testing::expectProfile(made.component->getProperties(), "GPS", "Console output component");
  cycle_testing::expectPorts(*made.component, {"in:in:TimedLong", "out:out:gpsdata"});
}

TEST_F(GPSTest, DeactivationPrintsTheEndBanner)
{
  start(dir() + "/ttyUSB0");
  EXPECT_EQ(deactivate().out, "\n********** GPS data acquisition END **********\n");
}

}  // namespace
