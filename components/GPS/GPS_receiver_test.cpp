// GPS driven in-process, reading the simulated receiver nmea-sim on its
// pseudo-terminal: orders in, console bytes and records out.
#include "GPS.h"

#include "GPS_expected.h"
#include "component_test.h"
#include "nmea_sim.h"
#include "nmea/rmc.h"
#include "support/wait.h"

#include <gtest/gtest.h>

#include <sstream>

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

// A receiver's GGA and GSA, which pass by on the way to the next RMC,
// tell the fix's quality in GPS's status; a lost fix, its status V.
TEST_F(GPSReceiverTest, TheQualityOfGgaAndGsaIsItsStatus) {
  sim = std::make_unique<NmeaSim>(BIN_nmea_sim, dir(),
                                  std::vector<std::string>{"--receiver", "--rate", "10", "--hdop", "2.5",
                                                           "--satellites", "6", "--dropout-at", "4:1000"});
  GpsKeys keys;
  keys.read = GpsRead::next_rmc;
  keys.layout = RmcLayout::fields;
  start(sim->terminal(), keys);
  auto status = [&](const char* key) { return component->status().getProperty(key); };
  auto cyclesUntil = [&](const char* key, const char* value, int seconds) {
    return support::waitUntil(
        [&] {
          cycleAfterOrder(1);
          return status(key) == value;
        },
        std::chrono::seconds(seconds));
  };
  EXPECT_EQ(status("fix.hdop"), "");
  // The flush may fall after a burst's GGA: its GSA tells the rest.
  EXPECT_TRUE(cyclesUntil("fix.quality", "1", 10));
  EXPECT_EQ(status("fix.status"), "A");
  EXPECT_EQ(status("fix.satellites"), "6");
  EXPECT_EQ(status("fix.hdop"), "2.50");
  // Lost four seconds of receiver time in, at ten fixes a second.
  EXPECT_TRUE(cyclesUntil("fix.status", "V", 20));
  // The flush at the open may fall after the first lost burst's GGA: the
  // next cycles' tell it.
  EXPECT_TRUE(cyclesUntil("fix.quality", "0", 10));
  EXPECT_EQ(status("fix.status"), "V");
  EXPECT_EQ(status("fix.satellites"), "0");
  EXPECT_EQ(status("fix.hdop"), "99.99");
  EXPECT_EQ(status("fix.quality"), "0");
}

}  // namespace

namespace {

using namespace component_testing;

// A receiver sending `count` fixes at `hz` a second, every fourth without a
// fix (status V); `receiver`: a receiver's whole set of sentences each fix,
// read by their fields, else RMC alone in the fixed columns.
struct FixStream {
  const char* name;
  double hz;
  int count;
  bool receiver;
};

void PrintTo(const FixStream& s, std::ostream* os) { *os << s.name; }

class GPSEveryRmcTest : public DrivenTest<GPS>, public ::testing::WithParamInterface<FixStream> {
 protected:
  std::vector<std::string> simArgs() const {
    const FixStream& s = GetParam();
    std::vector<std::string> args = {"--count",         std::to_string(s.count),
                                     "--rate",          std::to_string(s.hz),
                                     "--step",          "1",
                                     "--utc",           "2026-12-20T08:51:20",
                                     "--start",         "35.6812,139.7671",
                                     "--heading",       "90",
                                     "--speed",         "10",
                                     "--dropout-every", "4"};
    if (s.receiver) args.push_back("--receiver");
    return args;
  }
  // The valid fixes of the stream, in order, decoded as GPS decodes them.
  std::vector<RmcFix> expectedFixes() {
    std::vector<std::string> args = simArgs();
    args.insert(args.begin(), {"--out", "-"});
    const support::RunResult sent = support::run(dir(), BIN_nmea_sim, args);
    EXPECT_EQ(sent.code, 0) << sent.err;
    std::vector<RmcFix> fixes;
    std::istringstream lines(sent.out);
    for (std::string line; std::getline(lines, line);) {
      if (!nmea::isRmc(line)) continue;
      if (GetParam().receiver) {
        if (auto fix = decodeRmcFields(line + "\n"); fix && fix->state == 'A') fixes.push_back(*fix);
      } else if (line.size() > 17 && line[17] == 'A') {
        fixes.push_back(decodeRmc(line));
      }
    }
    return fixes;
  }
};

// Every valid fix that comes once the device is open is published, in
// order, each once: nothing is flushed between cycles and no cycle pauses.
// What came before the first order's open is flushed, as in every mode.
TEST_P(GPSEveryRmcTest, EveryValidFixIsPublishedInOrder) {
  const std::vector<RmcFix> expected = expectedFixes();
  ASSERT_GE(expected.size(), 3u);
  NmeaSim sim(BIN_nmea_sim, dir(), simArgs());
  GpsKeys keys;
  keys.read = GpsRead::every_rmc;
  keys.layout = GetParam().receiver ? RmcLayout::fields : RmcLayout::fixed;
  start(sim.terminal(), keys);
  TimedRecorder<gpsdata> out(*component, 1);
  ASSERT_TRUE(RTC::testing::deliver(*component, 0, order(1)));

  auto same = [](const RmcFix& fix, const gpsdata& record) {
    return record.data.state == 'A' && record.data.north == fix.north && record.data.east == fix.east &&
           record.data.angle == fix.angle;
  };
  std::string console;
  const auto deadline = std::chrono::seconds(10) + std::chrono::duration<double>(GetParam().count / GetParam().hz);
  EXPECT_TRUE(support::waitUntil(
      [&] {
        console += cycle().out;
        return !out.records().empty() && same(expected.back(), out.records().back().first);
      },
      std::chrono::duration_cast<support::Duration>(deadline)))
      << out.records().size() << " fixes of " << expected.size();

  const auto& got = out.records();
  ASSERT_FALSE(got.empty());
  std::size_t first = 0;
  while (first < expected.size() && !same(expected[first], got[0].first)) ++first;
  ASSERT_LT(first, expected.size()) << "the first fix published is none the receiver sent";
  // Only the fixes sent before the device was opened may be missing.
  EXPECT_LE(first, expected.size() / 2);
  ASSERT_EQ(got.size(), expected.size() - first);
  for (std::size_t i = 0; i < got.size(); ++i)
    EXPECT_TRUE(same(expected[first + i], got[i].first)) << "fix " << first + i << " of " << expected.size();
  // The console tells each fix it publishes.
  std::size_t told = 0;
  for (auto at = console.find("***** effective gpsdata *****"); at != std::string::npos;
       at = console.find("***** effective gpsdata *****", at + 1))
    ++told;
  EXPECT_EQ(told, got.size());
  EXPECT_EQ(component->status().getProperty("gps.fixes"), std::to_string(got.size()));
}

INSTANTIATE_TEST_SUITE_P(Rates, GPSEveryRmcTest,
                         ::testing::Values(FixStream{"rmc_at_1_hz", 1, 5, false},
                                           FixStream{"receiver_at_5_hz", 5, 16, true},
                                           FixStream{"receiver_at_10_hz", 10, 30, true}),
                         [](const ::testing::TestParamInfo<FixStream>& stream) {
                           return std::string(stream.param.name);
                         });

}  // namespace
