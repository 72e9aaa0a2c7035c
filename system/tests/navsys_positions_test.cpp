// navsys and positions: --target and --from in every form geo reads, and
// the status line in the form of --coords.
#include "geo_position.h"
#include "options.h"
#include "status_line.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using namespace navsys;

// Takes the words by value because argv needs writable char pointers: w.data() points into this
// copy, which lives until parseOptions returns.
Options navsysWith(std::vector<std::string> words) {
  std::vector<char*> argv{const_cast<char*>("navsys")};
  for (std::string& w : words) argv.push_back(w.data());
  return parseOptions(static_cast<int>(argv.size()), argv.data());
}

// A command line that parses gives "taken", so a missing refusal shows up as a plain text
// mismatch. An exception of another type passes through and fails the test.
std::string refusal(const std::vector<std::string>& words) {
  try {
    navsysWith(words);
  } catch (const UsageError& error) {
    return error.what();
  }
  return "taken";
}

// The point at 388000 m east, 3950000 m north of UTM zone 54 north.
constexpr double tokyo_north = 35.68755090294, tokyo_east = 139.762212997368;

TEST(CommandLine, TargetAndFromTakeEveryFormOfAPosition) {
  // One point in five notations: 15.1833 seconds are 0.253055 minutes, and 41.253055 minutes are
  // 0.6875509 degrees.
  for (const char* target : {"35.6875509,139.762213", "35°41'15.1833\"N 139°45'43.9668\"E",
                             "35 41.253054N 139 45.732780E", "54N 388000 3950000", "54SUE8800050000"}) {
    const Options o = navsysWith({"up", "--target", target});
    ASSERT_TRUE(o.target) << target;
    EXPECT_NEAR(o.target->first, tokyo_north, 1e-6) << target;
    EXPECT_NEAR(o.target->second, tokyo_east, 1e-6) << target;
  }
  const Options o = navsysWith({"up", "--simulate", "--target", "54SUE8800050000", "--from", "54N 388000 3949600"});
  ASSERT_TRUE(o.from);
  // 400 m of the grid south: on the ground within a few metres of it.
  EXPECT_NEAR((tokyo_north - o.from->first) * 6371008.8 * M_PI / 180, 400, 2) << "400 m south";
  // Grid south is not true south here: zone 54 is centred on 141 E, so at this point they differ
  // by about 0.7 degrees. Over 400 m that shifts the longitude by some 5 m, or 0.00006 degrees,
  // hence a wider tolerance than above.
  EXPECT_NEAR(o.from->second, tokyo_east, 1e-4);
  EXPECT_EQ(o.coords, geo::CoordForm::dd) << "the status line as it always was";
  EXPECT_EQ(navsysWith({"up", "--coords", "mgrs"}).coords, geo::CoordForm::mgrs);

  EXPECT_EQ(refusal({"up", "--target", "Tokyo"}),
            "--target \"Tokyo\" is not a position: it takes " + std::string(geo::position_forms));
  // The target is valid, so the refusal can only come from --from.
  EXPECT_EQ(refusal({"up", "--simulate", "--target", "1,1", "--from", "35N 139N"}),
            "--from 35N 139N gives two latitudes (N or S)");
  EXPECT_EQ(refusal({"up", "--target", "-35.5N 139E"}),
            "--target -35.5N 139E has both signs and hemisphere letters: give one or the other");
  EXPECT_EQ(refusal({"up", "--coords", "latlon"}), "--coords wants dd, dms, ddm, utm or mgrs, not \"latlon\"");
  EXPECT_EQ(refusal({"status", "--coords", "dms"}), "--coords belongs to navsys up");
}

// The fix and the target in the chosen form, and nothing else changed: the
// line's messages are still told apart from its fields.
TEST(StatusLine, ShowsTheFixAndTheTargetInTheFormChosen) {
  BlockView v;
  v.state = 'A';
  v.north = tokyo_north;
  v.east = tokyo_east;
  v.angle = 270;
  v.on = 1;
  v.mode = 1;
  v.aim_north = -33.859261704504;
  v.aim_east = 151.205514686936;
  v.distance = 1234.56;
  v.turn_angle = -12.34;
  v.direction = 'L';
  const std::string course = " | course 1234.6 m, turn -12.3 deg, L";
  // The short call must give the same line as the decimal form asked for by name.
  EXPECT_EQ(statusLine(v, std::nullopt, std::nullopt, false, false, geo::CoordForm::dd), statusLine(v, std::nullopt));
  // The aim's minus sign becomes the letter S: 0.8592617 degrees are 51.555702 minutes, and
  // 0.555702 minutes are 33.34 seconds.
  EXPECT_EQ(statusLine(v, std::nullopt, std::nullopt, false, false, geo::CoordForm::dms),
            "fix A 35°41'15.18\"N 139°45'43.97\"E 270.00 deg | run on | calculate mode | target 33°51'33.34\"S "
            "151°12'19.85\"E" +
                course);
  // The letter after the zone is the hemisphere here, N or S, not the latitude band.
  EXPECT_EQ(statusLine(v, std::nullopt, std::nullopt, false, false, geo::CoordForm::utm),
            "fix A 54N 388000 3950000 270.00 deg | run on | calculate mode | target 56S 334000 6252000" + course);
  // Here the letter is the band, so the S in 54S lies north of the equator and the southern target
  // has H. The digits are the last five of easting and northing: 388000 gives 88000, 3950000 gives
  // 50000.
  EXPECT_EQ(statusLine(v, std::nullopt, std::nullopt, false, false, geo::CoordForm::mgrs),
            "fix A 54SUE8800050000 270.00 deg | run on | calculate mode | target 56HLH3400052000" + course);
  // A position that lineMessages did not recognise as a field would come back as a message.
  for (geo::CoordForm form : {geo::CoordForm::dms, geo::CoordForm::ddm, geo::CoordForm::utm, geo::CoordForm::mgrs})
    EXPECT_TRUE(lineMessages(statusLine(v, std::nullopt, std::nullopt, false, false, form)).empty())
        << geo::coordFormName(form);
}

}  // namespace
