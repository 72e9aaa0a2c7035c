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

namespace {

using namespace component_testing;
using namespace gps_testing;

using GPSTest = DrivenTest<GPS>;

TEST_F(GPSTest, ReadsWithTheReceiversLineSettingsAndPutsTheOldOnesBack) {
  PtyReceiver receiver({{valid}});
  start(receiver.device());
  EXPECT_EQ(cycle_after_order(1).out, valid_console);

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

// A read that fails must not bring back the line of an earlier cycle.
TEST_F(GPSTest, FailedReadGivesAnEmptyLine) {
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

// Any access to the device, which does not exist, would end the component.
TEST_F(GPSTest, OrdersOtherThanANewOneTouchNoDevice) {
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

TEST_F(GPSTest, MissingDeviceIsReportedAndEndsTheComponent) {
  const std::string device = dir() + "/ttyUSB0";
  start(device);
  TimedRecorder<gpsdata> out(*component, 1);

  console_output console = cycle_after_order(1);

  EXPECT_EQ(console.err, device + ": No such file or directory\n");
  EXPECT_EQ(console.out, "");
  EXPECT_TRUE(driver->exited());
  EXPECT_EQ(out.records().size(), 0u);
}

TEST(GPSFrame, RegistersItsProfileAndCreatesOneInstanceWithItsPorts) {
  registered made = register_and_create(GPSInit, "GPS");
  ASSERT_NE(made.component, nullptr) << made.console.err;
  EXPECT_EQ(made.console.out, start_banner);
  component_testing::expectProfile(made.component->getProperties(), "GPS", "Console output component");
  component_testing::expectPorts(*made.component, {"in:in:TimedLong", "out:out:gpsdata"});
}

TEST_F(GPSTest, DeactivationPrintsTheEndBanner) {
  start(dir() + "/ttyUSB0");
  EXPECT_EQ(deactivate().out, "\n********** GPS data acquisition END **********\n");
}

}  // namespace
