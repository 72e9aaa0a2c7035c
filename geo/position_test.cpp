/*
 * Checks that text is read as the right position and that positions are written as the right text.
 * Spellings of one place are compared by distance over the ground, since their rounding differs;
 * the plain comma form is compared to the last bit. Refusals are judged by the start of the reason
 * given. Writer and reader are then run against each other, and the writer alone against fixed
 * strings. A text refused where it should be read is recorded as a failure by a shared helper, and
 * the loop goes on to the next case.
 */
#include "geo_position.h"

#include <GeographicLib/Geodesic.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using geo::CoordForm;
using geo::formatPosition;
using geo::parsePosition;
using geo::Position;

// Distance along the WGS84 ellipsoid. Unlike a difference in degrees it stays small across the
// 180° meridian, and at a pole it ignores the longitude, so the round trips can include both
// places.
double metresBetween(Position a, Position b) {
  double metres;
  // The metres come back through the last argument; the value Inverse returns is the arc length in
  // degrees and is dropped.
  GeographicLib::Geodesic::WGS84().Inverse(a.lat, a.lon, b.lat, b.lon, metres);
  return metres;
}

// Reads a text that is expected to be good. On refusal the caller gets a default Position, so its
// own comparison may add a second failure for the same text.
Position parsed(const std::string& text) {
  std::string why;
  const auto p = parsePosition(text, &why);
  // ADD_FAILURE does not leave the function. FAIL and the ASSERT macros return without a value,
  // which a function returning Position cannot do.
  if (!p) ADD_FAILURE() << text << " refused: " << why;
  return p.value_or(Position{});
}

// One point written in every form, each within 0.1 m of the first: the
// point at 388000 m east, 3950000 m north in UTM zone 54 north (Tokyo), and
// at 334000 m, 6252000 m in zone 56 south (Sydney).
TEST(Position, ThePointInEveryFormLandsInOnePlace) {
  // The first text of each list is the yardstick for the rest, so a new spelling of a place goes
  // after it. The figures follow from one another: 0.6875509° × 60 is 41.253054', and 0.253054' ×
  // 60 is about 15.183".
  const std::vector<std::vector<std::string>> points = {
      {
          "54N 388000 3950000",
          "35.6875509,139.7622130",
          "35.6875509, 139.7622130",
          "35.6875509N 139.7622130E",
          "N35.6875509 E139.7622130",
          "35.6875509 N 139.7622130 E",  // as the status line writes it
          "35.6875509 139.7622130",
          "35°41'15.1833\"N 139°45'43.9668\"E",
          "35° 41' 15.1833\" N 139° 45' 43.9668\" E",
          "35d41'15.1833\"N 139d45'43.9668\"E",
          "35:41:15.1833N 139:45:43.9668E",
          "35 41 15.1833N 139 45 43.9668E",
          "35 41 15.1833 139 45 43.9668",
          "35°41'15.1833\"N, 139°45'43.9668\"E",
          "35°41'15.1833\"N139°45'43.9668\"E",
          "35.6875509N139.7622130E",
          "139°45'43.9668\"E 35°41'15.1833\"N",  // the letters say which is which
          "35 41.253054N 139 45.732780E",
          "35 41.253054 N 139 45.732780 E",
          "N 35 41.253054 E 139 45.732780",
          "35d41.253054mN 139d45.732780mE",
          "35d41m15.1833\"N 139d45m43.9668\"E",
          "35°41.253054'N 139°45.732780'E",
          "54SUE8800050000",
          "54S UE 88000 50000",
          "54sue8800050000",
      },
      {
          "56S 334000 6252000",
          "-33.8592617,151.2055147",
          "33.8592617S 151.2055147E",
          "S33.8592617 E151.2055147",
          "-33 51 33.3421 151 12 19.8529",
          "-33 51.555702 151 12.330881",
          "\u221233 51.555702 151 12.330881",  // a minus sign, not a hyphen
          "33°51'33.3421\"S 151°12'19.8529\"E",
          "33:51:33.3421S 151:12:19.8529E",
          "33 51.555702S 151 12.330881E",
          "56HLH3400052000",
      },
  };
  for (const auto& forms : points) {
    const Position first = parsed(forms.front());
    // The yardstick is read once more here and lies 0 m from itself; the other texts carry the
    // test.
    for (const std::string& text : forms)
      EXPECT_LT(metresBetween(first, parsed(text)), 0.1) << text << " against " << forms.front();
  }
}

// The comma form navsys always took reads as strtod reads it.
TEST(Position, TheCommaFormReadsAsItAlwaysDid) {
  // Besides plain numbers the rows hold a leading space, a space after the comma, exponents and
  // the ends of the range. Exponents belong to this form alone: "1e1 20", without the comma, is
  // among the refusals below.
  const struct {
    const char* text;
    double lat, lon;
  } rows[] = {
      {"-33.8713,151.2062", -33.8713, 151.2062},
      {"35.5,139.25", 35.5, 139.25},
      {" 35.5, 139.25", 35.5, 139.25},
      {"1e1,-2.5e1", 10, -25},
      {"90,-180", 90, -180},
  };
  for (const auto& row : rows) {
    const Position p = parsed(row.text);
    // Compared without tolerance, because the same decimal digits should round to the same double
    // in the source and in the parser.
    EXPECT_EQ(p.lat, row.lat) << row.text;
    EXPECT_EQ(p.lon, row.lon) << row.text;
  }
}

// The refusals fall into groups with their own wording: a shape that fits no form, signs mixed
// with letters, one axis given twice, values out of range, text with several readings, and bad UTM
// or MGRS. A case that moves to another group therefore fails here even though it is still
// refused.
TEST(Position, WhatIsNoPositionIsRefusedWithTheReason) {
  // Built from the library's own list of forms, so rewording that list does not touch the rows
  // which quote it.
  const std::string forms = std::string(": it takes ") + geo::position_forms;
  const struct {
    const char* legend;
    const char* text;
    std::string says;
  } rows[] = {
      {"one number", "35.6875", "\"35.6875\" is not a position" + forms},
      {"a word", "Tokyo", "\"Tokyo\" is not a position" + forms},
      {"nothing", "", "\"\" is not a position" + forms},
      {"three numbers by commas", "35,139,1", "\"35,139,1\" is not a position" + forms},
      {"a sign inside a number is no sum", "35-40 139", "\"35-40 139\" is not a position" + forms},
      {"halves of unequal length", "35 40 139", "\"35 40 139\" is not a position" + forms},
      {"sixty seconds", "35 40 60 139 45 10", "\"35 40 60 139 45 10\" is not a position" + forms},
      {"minutes before degrees", "40'35° 139°", "\"40'35° 139°\" is not a position" + forms},
      {"an exponent in a word", "1e1 20", "\"1e1 20\" is not a position" + forms},
      {"colons beside marks (GeographicLib crashed on these)", "1\"1:1:1 10",
       "\"1\"1:1:1 10\" is not a position" + forms},
      {"a mark and then colons", "1d1:1 10", "\"1d1:1 10\" is not a position" + forms},
      {"six numbers by colons (GeographicLib crashed on these)", "4:15:5:4:15:43E 10N",
       "\"4:15:5:4:15:43E 10N\" is not a position" + forms},
      {"a sign and a letter", "-35.5N 139E",
       "-35.5N 139E has both signs and hemisphere letters: give one or the other"},
      {"a sign on one, a letter on the other", "-35.5 139E",
       "-35.5 139E has both signs and hemisphere letters: give one or the other"},
      {"two latitudes", "35N 39S", "35N 39S gives two latitudes (N or S)"},
      {"two longitudes", "139E 35W", "139E 35W gives two longitudes (E or W)"},
      {"latitude beyond the pole", "95N 10E", "95N 10E is out of range: north from -90 to 90, east from -180 to 180"},
      {"longitude beyond 180", "10 190.5", "10 190.5 is out of range: north from -90 to 90, east from -180 to 180"},
      {"the comma form out of range", "91,0", "91,0 is out of range: north from -90 to 90, east from -180 to 180"},
      {"DMS out of range", "10°W 91°N", "10°W 91°N is out of range: north from -90 to 90, east from -180 to 180"},
      {"read more than one way", "10 20 30 40N",
       "10 20 30 40N reads as more than one position: mark the degrees, minutes and seconds (35°40'46.2\") or "
       "give the hemisphere letters"},
      {"a zone beyond 60", "61N 388000 3950000", "61N 388000 3950000 is not a UTM position: "},
      {"an easting out of the zone", "54N 1388000 3950000", "54N 1388000 3950000 is not a UTM position: "},
      {"UPS far from the pole", "N 388000 3950000", "N 388000 3950000 is not a UTM position: "},
      {"no band I in MGRS", "54IUE8800050000", "54IUE8800050000 is not an MGRS reference: "},
      {"odd digits in MGRS", "54SUE880005000", "54SUE880005000 is not an MGRS reference: "},
  };
  for (const auto& row : rows) {
    // Fresh for each row, so that a reason left by an earlier row cannot pass for this one's.
    std::string why;
    const auto p = parsePosition(row.text, &why);
    EXPECT_FALSE(p) << row.legend << ": " << row.text << " read as " << p.value_or(Position{}).lat << ", "
                    << p.value_or(Position{}).lon;
    // rfind with start 0 can match only at index 0, which makes this a test for a prefix. The UTM
    // and MGRS rows need that: they stop at ": " and leave the detail after it open.
    EXPECT_EQ(why.rfind(row.says, 0), 0u) << row.legend << ": " << why;
  }
}

// Each form written and read back lands within what it shows (the metre
// of UTM and MGRS, 0.01" and 0.0001' of DMS and DDM, 1e-6 degrees), and
// writes the same again: a position copied from the status line is the
// one it showed. UTM and MGRS take UPS beyond 84 N and 80 S.
TEST(Position, EachFormWrittenReadsBackWhereItWas) {
  // Each limit is half the last written step on both axes, taken along the diagonal. For dd, half
  // of 1e-6° is about 0.056 m, times 1.414 gives 0.079, hence 0.08; half a metre in UTM gives
  // 0.707, hence 0.71. A change in the digits written needs a new limit.
  const struct {
    CoordForm form;
    double metres;
  } forms[] = {
      {CoordForm::dd, 0.08},  {CoordForm::dms, 0.22},  {CoordForm::ddm, 0.14},
      {CoordForm::utm, 0.71}, {CoordForm::mgrs, 0.71},
  };
  // Chosen for the edges: both signs, values next to zero, both sides of the 180° meridian, both
  // sides of the UPS limits, and a pole. 179.9999987° is one where rounding carries: its last
  // minute holds 59.995", which at two decimals becomes 60.00 and runs up to 180°.
  const Position points[] = {
      {35.6875509, 139.762213},
      {-33.8592617, 151.2055147},
      {51.4779123, -0.0014567},
      {-0.0003, 0.0004},
      {-16.5123456, 179.9999987},
      {65.1234567, -179.9999912},
      {83.9, 12.3},
      {84.5, 30.2},
      {-79.9, 10.1},
      {-85.3, -120.4},
      {89.9999, 45},
      {-90, 0},
  };
  for (const Position& p : points)
    for (const auto& f : forms) {
      const std::string text = formatPosition(p.lat, p.lon, f.form);
      const Position back = parsed(text);
      // Measured from the original point, not from the rounded one, so the errors of writing and
      // reading count together.
      EXPECT_LT(metresBetween(p, back), f.metres) << geo::coordFormName(f.form) << " " << text;
      EXPECT_EQ(formatPosition(back.lat, back.lon, f.form), text) << geo::coordFormName(f.form);
    }
}

TEST(Position, EachFormAsItIsWritten) {
  // The strings pin down the layout: minutes and seconds padded to two digits (8°03'00.00") but
  // degrees not, -0.000000001 written as zero with N and E, and 10.999999999 carried up to
  // 11°00'00.00" instead of showing sixty seconds. At the poles UTM and MGRS give UPS, whose
  // origin is 2000000 m each way. The last three rows expect plain decimal degrees whatever form
  // was asked for.
  const struct {
    Position p;
    CoordForm form;
    const char* text;
  } rows[] = {
      {{35.68755090294, 139.762212997368}, CoordForm::dd, "35.687551 N 139.762213 E"},
      {{35.68755090294, 139.762212997368}, CoordForm::dms, "35°41'15.18\"N 139°45'43.97\"E"},
      {{35.68755090294, 139.762212997368}, CoordForm::ddm, "35°41.2531'N 139°45.7328'E"},
      {{35.68755090294, 139.762212997368}, CoordForm::utm, "54N 388000 3950000"},
      {{35.68755090294, 139.762212997368}, CoordForm::mgrs, "54SUE8800050000"},
      {{-33.859261704504, -8.05}, CoordForm::dms, "33°51'33.34\"S 8°03'00.00\"W"},
      {{-33.859261704504, -8.05}, CoordForm::ddm, "33°51.5557'S 8°03.0000'W"},
      {{-33.859261704504, 151.205514686936}, CoordForm::utm, "56S 334000 6252000"},
      {{-0.000000001, -0.000000001}, CoordForm::dms, "0°00'00.00\"N 0°00'00.00\"E"},
      {{10.999999999, 0}, CoordForm::dms, "11°00'00.00\"N 0°00'00.00\"E"},
      {{90, 0}, CoordForm::utm, "N 2000000 2000000"},
      {{-90, 0}, CoordForm::mgrs, "BAN0000000000"},
      // No position at all (a block's garbage): the numbers it holds.
      {{95, 10}, CoordForm::utm, "95.000000 N 10.000000 E"},
      {{10, 400}, CoordForm::mgrs, "10.000000 N 400.000000 E"},
      {{std::nan(""), 1}, CoordForm::dms, "nan N 1.000000 E"},
  };
  for (const auto& row : rows) EXPECT_EQ(formatPosition(row.p.lat, row.p.lon, row.form), row.text);
}

// Feeds the name of each form back through the lookup, so the two functions have to change
// together. Names are matched by case, and an empty name is no form.
TEST(Position, TheFormsByName) {
  for (CoordForm form : {CoordForm::dd, CoordForm::dms, CoordForm::ddm, CoordForm::utm, CoordForm::mgrs})
    EXPECT_EQ(geo::coordForm(geo::coordFormName(form)), form);
  EXPECT_FALSE(geo::coordForm("DMS"));
  EXPECT_FALSE(geo::coordForm(""));
}

}  // namespace
