// GPS driven in-process, reading the simulated receiver nmea-sim on its
// pseudo-terminal: orders in, console bytes and records out.
#include "GPS.h"

#include "GPS_expected.h"
#include "component_test.h"
#include "nmea_sim.h"

#include <gtest/gtest.h>

namespace {

using namespace component_testing;
using namespace gps_testing;

class GPSReceiverTest : public DrivenTest<GPS> {
 protected:
  // GPS on a simulated receiver that sends `sentence` over and over.
  void startOn(const std::string& sentence) {
    sim = std::make_unique<NmeaSim>(BIN_nmea_sim, dir(), sentence);
    start(sim->terminal());
  }
  std::unique_ptr<NmeaSim> sim;
};

TEST_F(GPSReceiverTest, ValidSentenceIsShownDecodedAndSentOnce) {
  startOn(valid);
  TimedRecorder<gpsdata> out(*component, 1);

  ConsoleOutput console = cycleAfterOrder(1);

  EXPECT_EQ(console.out, valid_console);
  EXPECT_EQ(console.err, "");
  ASSERT_EQ(out.records().size(), 1u);
  expectValidFix(out.records()[0].first);
}

TEST_F(GPSReceiverTest, DropoutIsShownAsInvalidAndNotSent) {
  startOn(dropout);
  TimedRecorder<gpsdata> out(*component, 1);

  ConsoleOutput console = cycleAfterOrder(1);

  EXPECT_EQ(console.out, dropout_console);
  EXPECT_EQ(console.err, "");
  EXPECT_EQ(out.records().size(), 0u);
}

// The flush at the start of each cycle throws away what came in between,
// the line feed left over from the last sentence included.
TEST_F(GPSReceiverTest, EachOrderIsAWholeCycleOfItsOwn) {
  startOn(valid);
  TimedRecorder<gpsdata> out(*component, 1);

  steady_clock::time_point first = steady_clock::now();
  EXPECT_EQ(cycleAfterOrder(1).out, valid_console);
  steady_clock::time_point second = steady_clock::now();
  EXPECT_EQ(cycleAfterOrder(1).out, valid_console);
  steady_clock::time_point end = steady_clock::now();

  EXPECT_EQ(out.records().size(), 2u);
  // Each cycle ends with its one-second pause.
  EXPECT_GE(seconds(first, second), 0.95);
  EXPECT_GE(seconds(second, end), 0.95);
}

TEST_F(GPSReceiverTest, OrdersArrivingTogetherMakeOneCycle) {
  startOn(valid);
  TimedRecorder<gpsdata> out(*component, 1);
  ASSERT_TRUE(RTC::testing::deliver(*component, 0, order(1)));

  EXPECT_EQ(cycleAfterOrder(1).out, valid_console);
  EXPECT_EQ(cycle().out, "");
  EXPECT_EQ(out.records().size(), 1u);
}

}  // namespace
