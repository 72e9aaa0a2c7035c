// Web Mercator as tiles are cut, and the map's view on it.
#include "map_draw.h"
#include "mercator.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using navmap::LatLon;
using navmap::World;

TEST(Mercator, CornersAndMiddleOfTheWorldSquare) {
  // x runs from 0 at 180 west to 1 at 180 east, so -90 gives (-90 + 180) / 360 = 0.25. y runs from
  // 0 at max_lat in the north to 1 in the south, with the equator at 0.5.
  struct Case {
    LatLon at;
    World expected;
  } cases[] = {
      {{0, 0}, {0.5, 0.5}},    {{navmap::max_lat, -180}, {0, 0}}, {{-navmap::max_lat, 180}, {1, 1}},
      {{89.9, 90}, {0.75, 0}},  // beyond the square: its edge
      {{0, -90}, {0.25, 0.5}},
  };
  for (const Case& c : cases) {
    const World w = navmap::project(c.at);
    EXPECT_NEAR(w.x, c.expected.x, 1e-9) << c.at.lat << " " << c.at.lon;
    EXPECT_NEAR(w.y, c.expected.y, 1e-9) << c.at.lat << " " << c.at.lon;
  }
}

TEST(Mercator, BackFromTheSquareToWithinAMillimetre) {
  // Both hemispheres, both sides of Greenwich and a point next to the origin, so that a lost sign
  // shows. 1e-8 of a degree is about 1.1 mm of latitude.
  for (const LatLon p : {LatLon{35.6812, 139.7671}, LatLon{-33.8568, 151.2153}, LatLon{0.0001, -0.0001},
                         LatLon{64.1466, -21.9426}, LatLon{-54.8, -68.3}}) {
    const LatLon back = navmap::unproject(navmap::project(p));
    EXPECT_NEAR(back.lat, p.lat, 1e-8);
    EXPECT_NEAR(back.lon, p.lon, 1e-8);
  }
}

TEST(Mercator, MetresPerPixelShrinkWithLatitudeAndHalveEachZoom) {
  // The equator, 2 * pi * 6378137 m, spread over 256 pixels at zoom 0. At 60 degrees the cosine is
  // 0.5, hence half of it.
  EXPECT_NEAR(navmap::metresPerPixel(0, 0), 156543.034, 1e-3);
  EXPECT_NEAR(navmap::metresPerPixel(60, 0), 156543.034 / 2, 1e-3);
  EXPECT_NEAR(navmap::metresPerPixel(35, 17) * 2, navmap::metresPerPixel(35, 16), 1e-9);
}

TEST(MapView, PointsLandWherePanningAndTurningTakeThem) {
  const QSize size(800, 600);
  navmap::View view;
  view.zoom = 17;
  const LatLon middle{35.6812, 139.7671};
  view.centre = navmap::project(middle);
  EXPECT_NEAR(navmap::toScreen(view, size, middle).x(), 400, 1e-6);
  EXPECT_NEAR(navmap::toScreen(view, size, middle).y(), 300, 1e-6);
  // 100 m east: 100 m / (metres per pixel) to the right; turned 90
  // degrees clockwise (heading up for a course of -90), straight down.
  const double pixels = 100 / navmap::metresPerPixel(middle.lat, 17);
  // The circle of latitude is smaller than the equator by cos(lat), so the same 100 m span more
  // degrees of longitude here. At this latitude and zoom 17 they come to about 103 pixels.
  const LatLon east{middle.lat, middle.lon + 100 / (6378137 * std::cos(middle.lat * M_PI / 180)) * 180 / M_PI};
  EXPECT_NEAR(navmap::toScreen(view, size, east).x() - 400, pixels, 0.01);
  view.rotation = 90;
  EXPECT_NEAR(navmap::toScreen(view, size, east).x(), 400, 0.01);
  EXPECT_NEAR(navmap::toScreen(view, size, east).y() - 300, pixels, 0.01);
  // Panned by 30 px right and 20 down: the old middle is that far the other way.
  const navmap::View moved = navmap::panned(view, {30, 20});
  // The view is still turned by 90 here, so this also shows that panning counts in pixels of the
  // screen and not in directions on the ground: 400 - 30 = 370, 300 - 20 = 280.
  EXPECT_NEAR(navmap::toScreen(moved, size, middle).x(), 370, 1e-6);
  EXPECT_NEAR(navmap::toScreen(moved, size, middle).y(), 280, 1e-6);
}

TEST(MapView, FirstViewHoldsEverythingAtTheLargestZoomThatDoes) {
  navmap::Scene scene;
  scene.vehicle = LatLon{35.6812, 139.7671};
  scene.target = LatLon{35.6830, 139.7671};  // 200 m north
  scene.track = {{35.6805, 139.7660}, {35.6812, 139.7671}};
  const QSize size(800, 600);
  const navmap::View view = navmap::initialView(scene, size);
  // Every point must keep 40 pixels from each edge of the 800 by 600 picture.
  auto inside = [&](const navmap::View& v) {
    for (const LatLon p : {*scene.vehicle, *scene.target, scene.track.front()}) {
      const QPointF at = navmap::toScreen(v, size, p);
      if (at.x() < 40 || at.x() > 760 || at.y() < 40 || at.y() > 560) return false;
    }
    return true;
  };
  EXPECT_TRUE(inside(view));
  navmap::View closer = view;
  // One level closer doubles the distances. With the vehicle in the middle there are 260 pixels
  // above it: the target is about 206 up at zoom 17 and about 413 at zoom 18.
  ++closer.zoom;
  EXPECT_FALSE(inside(closer));
  // The track lies only to the west, so a view centred on the middle of all the points would put
  // the vehicle right of 400.
  EXPECT_NEAR(navmap::toScreen(view, size, *scene.vehicle).x(), 400, 1e-6);
}

TEST(MapView, DistancesInMetresThenKilometres) {
  // Metres are whole. Kilometres keep three digits, so the decimals shrink from two to none as the
  // distance grows.
  EXPECT_EQ(navmap::distanceText(85.4), "85 m");
  EXPECT_EQ(navmap::distanceText(999.4), "999 m");
  EXPECT_EQ(navmap::distanceText(1250), "1.25 km");
  EXPECT_EQ(navmap::distanceText(25300), "25.3 km");
  EXPECT_EQ(navmap::distanceText(250000), "250 km");
}

}  // namespace

namespace {

// The vehicle's position heads the map's lines, in the form navsys was told.
TEST(StatusLines, TheVehiclesPositionComesFirstInTheFormAskedFor) {
  navmap::Scene scene;
  scene.block = true;
  scene.vehicle = navmap::LatLon{-33.8713, 151.2062};
  for (const geo::CoordForm form :
       {geo::CoordForm::dd, geo::CoordForm::dms, geo::CoordForm::ddm, geo::CoordForm::utm, geo::CoordForm::mgrs}) {
    const auto lines = navmap::statusLines(scene, form);
    ASSERT_FALSE(lines.empty()) << geo::coordFormName(form);
    EXPECT_EQ(lines.front().first.toStdString(), geo::formatPosition(-33.8713, 151.2062, form))
        << geo::coordFormName(form);
  }
  // The block is still there, only the position is gone: the first line then says so instead of
  // being left out.
  scene.vehicle.reset();
  const auto lines = navmap::statusLines(scene, geo::CoordForm::mgrs);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front().first.toStdString(), "no fix yet");
}

}  // namespace
