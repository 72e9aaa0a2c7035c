// The track picture: reading the log, the metric plane and grid, where the
// start and the target land in the picture, and the program's failures.
#include "plot.h"
#include "track.h"

#include "support/process.h"
#include "support/temp_dir.h"

#include <QGuiApplication>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>
#include <unistd.h>

namespace {

using namespace trackplot;

// Painting text needs the application's fonts; no screen is needed.
void needApplication() {
  static int argc = 1;
  static char name[] = "trackplot_test";
  static char* argv[] = {name, nullptr};
  if (QGuiApplication::instance() == nullptr) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QGuiApplication app(argc, argv);
  }
}

TEST(TrackLog, ReadsPositionsAndNamesEveryLineItSkips) {
  support::TempDir dir;
  const std::string log = dir.write("datalog.txt",
                                    "35.652057\t139.761315\n"    // as the logger writes it
                                    "35.652148\t139.761335\r\n"  // carriage return left by an editor
                                    "\n"                         // empty line
                                    "35.652237\n"                // east missing
                                    "north\teast\n"              // no numbers
                                    "35.7\t139.8 trailing\n"     // more than a position
                                    "335.676506\t139.752147\n"   // two lines glued by a full disk
                                    "35.6\t-180.5\n"             // east out of range
                                    "nan\t139.7\n"               // not finite
                                    "-90\t180\n"                 // the edges are places
                                    "35.652300\t139.761400");    // last line without newline
  const Track track = readTrack(log);
  ASSERT_EQ(track.positions.size(), 4u);
  EXPECT_EQ(track.positions[0].north, 35.652057);
  EXPECT_EQ(track.positions[0].east, 139.761315);
  EXPECT_EQ(track.positions[2].north, -90);
  EXPECT_EQ(track.positions[3].east, 139.7614);
  EXPECT_EQ(track.lines, 11);
  ASSERT_EQ(track.skipped.size(), 7u);
  EXPECT_EQ(track.skipped[0], log + ":3: not a position: ");
  EXPECT_EQ(track.skipped[3], log + ":6: not a position: 35.7\t139.8 trailing");
  EXPECT_EQ(track.skipped[4], log + ":7: out of range: 335.676506\t139.752147");
  EXPECT_EQ(track.skipped[5], log + ":8: out of range: 35.6\t-180.5");
  EXPECT_EQ(track.skipped[6], log + ":9: not a position: nan\t139.7");
}

TEST(TrackLog, AMissingLogIsAnErrorNamingIt) {
  try {
    readTrack("/nonexistent/datalog.txt");
    FAIL() << "no error";
  } catch (const std::runtime_error& error) {
    EXPECT_NE(std::string(error.what()).find("/nonexistent/datalog.txt"), std::string::npos);
  }
}

TEST(Plane, MeasuresMetresNorthAndEastOfTheOrigin) {
  const Plane plane({35.0, 139.0});
  // A thousandth of a degree of latitude is about 111 m everywhere; of
  // longitude, that times the cosine of the latitude.
  const Metres north = plane.at({35.001, 139.0});
  EXPECT_NEAR(north.y, 111.19, 0.01);
  EXPECT_NEAR(north.x, 0.0, 1e-9);
  const Metres east = plane.at({35.0, 139.001});
  EXPECT_NEAR(east.x, 111.19 * std::cos(35.0 * M_PI / 180), 0.01);
  EXPECT_LT(plane.at({34.999, 138.999}).x, 0);
}

// The great-circle distance by the chord between unit vectors, another
// road than the program's.
double chordDistance(Position a, Position b) {
  auto unit = [](Position p) {
    const double n = p.north * M_PI / 180, e = p.east * M_PI / 180;
    return std::vector<double>{std::cos(n) * std::cos(e), std::cos(n) * std::sin(e), std::sin(n)};
  };
  const std::vector<double> u = unit(a), v = unit(b);
  const double chord = std::sqrt(std::pow(u[0] - v[0], 2) + std::pow(u[1] - v[1], 2) + std::pow(u[2] - v[2], 2));
  return 2 * 6371000.0 * std::asin(chord / 2);
}

double planeDistance(const Plane& plane, Position a, Position b) {
  const Metres m = plane.at(a), n = plane.at(b);
  return std::hypot(m.x - n.x, m.y - n.y);
}

// Across the antimeridian, at a pole and beside it, the plane about the
// track's middle keeps the distances between its points as the globe has
// them, and east stays to the right where north is up.
TEST(Plane, KeepsDistancesAcrossTheAntimeridianAndThePoles) {
  const struct {
    const char* legend;
    std::vector<Position> track;
    Position target;
  } cases[] = {
      {"across the antimeridian at the equator", {{0.0001, 179.9982}, {0.0001, -179.9982}}, {0.0010, -179.9970}},
      {"across the antimeridian in the south", {{-40.0, 179.9979}, {-40.0, -179.9979}}, {-40.002, 179.999}},
      {"beside the north pole", {{89.998, 10.0}, {89.9985, 40.0}}, {89.9992, 150.0}},
      {"across the north pole", {{89.9995, 0.0}, {89.9995, 180.0}}, {89.999, 90.0}},
      {"at the south pole", {{-90.0, 0.0}, {-89.999, 0.0}}, {-89.999, 120.0}},
      {"a drive of 60 km", {{35.4, 139.5}, {35.9, 139.8}}, {35.65, 139.95}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.legend);
    const Plane plane(centreOf(c.track));
    for (Position a : {c.track.front(), c.track.back()}) {
      const double truth = chordDistance(a, c.target);
      EXPECT_NEAR(planeDistance(plane, a, c.target), truth, 0.01 * truth);
    }
    const double along = chordDistance(c.track.front(), c.track.back());
    EXPECT_NEAR(planeDistance(plane, c.track.front(), c.track.back()), along, 0.01 * along);
  }
  // East is east across the antimeridian: 400 m, no turn of the globe.
  const Plane antimeridian(centreOf({{0.0, 179.9982}, {0.0, -179.9982}}));
  const Metres west = antimeridian.at({0.0, 179.9982}), east = antimeridian.at({0.0, -179.9982});
  EXPECT_NEAR(east.x - west.x, 400.3, 0.1);
  EXPECT_NEAR(east.y - west.y, 0, 1e-6);
}

TEST(Plane, TheMiddleOfATrackLiesOnIt) {
  const Position across = centreOf({{10, 179.999}, {10, -179.999}});
  EXPECT_NEAR(across.north, 10, 1e-6);
  EXPECT_NEAR(std::fabs(across.east), 180, 1e-6);
  EXPECT_NEAR(centreOf({{89.9, 0}, {89.9, 180}}).north, 90, 1e-9);
  const Position one = centreOf({{-33.8, 151.2}});
  EXPECT_NEAR(one.north, -33.8, 1e-9);
  EXPECT_NEAR(one.east, 151.2, 1e-9);
  // Nothing to take the middle of: the first position.
  const Position opposite = centreOf({{0, 0}, {0, 180}});
  EXPECT_EQ(opposite.north, 0);
  EXPECT_EQ(opposite.east, 0);
}

TEST(Grid, StepsOfOneTwoOrFiveGiveFourToTenCells) {
  const struct {
    double span, step;
  } cases[] = {{20, 2}, {23, 5}, {100, 10}, {101, 20}, {450, 50}, {1000, 100}, {7300, 1000}, {0, 1}};
  for (const auto& c : cases) {
    EXPECT_EQ(gridStep(c.span), c.step) << "span " << c.span;
    if (c.span > 0) {
      EXPECT_GE(c.span / c.step, 4 - 1e-9) << "span " << c.span;
      EXPECT_LE(c.span / c.step, 10 + 1e-9) << "span " << c.span;
    }
  }
}

// A drive north-east with the target beyond it.
Scene drive() {
  Scene scene;
  for (int i = 0; i < 10; ++i) scene.track.push_back({35.6520 + i * 0.0001, 139.7610 + i * 0.0001});
  scene.target = Position{35.6535, 139.7625};
  scene.decision = Decision{'L', 150.2, 12.5, std::nullopt};
  scene.title = "test drive";
  return scene;
}

TEST(Picture, StartAndTargetLandWhereTheFrameSaysOnTheGrid) {
  needApplication();
  const Scene scene = drive();
  const QSize size(600, 500);
  const QImage image = render(scene, size);
  ASSERT_EQ(image.size(), size);
  const Frame frame(scene, size);
  ASSERT_TRUE(frame.targetInScale());

  const QPoint start = frame.pixel(scene.track.front()).toPoint();
  const QPoint target = frame.pixel(*scene.target).toPoint();
  EXPECT_EQ(image.pixel(start), start_colour);
  EXPECT_EQ(image.pixel(target), target_colour);
  // North up, east to the right.
  EXPECT_LT(target.y(), start.y());
  EXPECT_GT(target.x(), start.x());
  // The same scale both ways: 0.0015 degrees north, in metres, is as many
  // pixels as the same metres east.
  const QPointF a = frame.pixel(Metres{0, 0}), b = frame.pixel(Metres{100, 100});
  EXPECT_NEAR(b.x() - a.x(), a.y() - b.y(), 1e-9);
  // The picture spans the grid, whole steps from edge to edge.
  EXPECT_NEAR(std::remainder(frame.right() - frame.left(), frame.step()), 0, 1e-6);
  EXPECT_LE(frame.left(), 0);
}

TEST(Picture, AFarTargetIsShownByAnArrowAndKeepsTheTrackInScale) {
  needApplication();
  Scene scene = drive();
  scene.target = Position{36.5, 140.5};  // about 150 km away
  const Frame frame(scene, QSize(600, 500));
  EXPECT_FALSE(frame.targetInScale());
  EXPECT_LT(frame.right() - frame.left(), 1000);
  const QImage image = render(scene, QSize(600, 500));
  // The arrow is drawn in the target's colour somewhere near the last fix.
  const QPoint last = frame.pixel(scene.track.back()).toPoint();
  int red = 0;
  for (int dx = -80; dx <= 80; ++dx)
    for (int dy = -80; dy <= 80; ++dy)
      if (image.valid(last.x() + dx, last.y() + dy) && image.pixel(last.x() + dx, last.y() + dy) == target_colour)
        ++red;
  EXPECT_GT(red, 20);
}

// A drive of 400 m across the antimeridian is drawn as 400 m, its ends
// apart by that in the picture, not by a turn of the globe.
TEST(Picture, ADriveAcrossTheAntimeridianIsDrawnInASmallExtent) {
  needApplication();
  Scene scene;
  for (int i = 0; i <= 10; ++i) {
    const double east = 179.9982 + i * 0.00036;
    scene.track.push_back({-16.5, east > 180 ? east - 360 : east});
  }
  scene.target = Position{-16.499, -179.9975};
  const Frame frame(scene, QSize(800, 800));
  ASSERT_TRUE(frame.targetInScale());
  EXPECT_LT(frame.right() - frame.left(), 1000);
  EXPECT_LT(frame.top() - frame.bottom(), 1000);
  const Metres last = frame.fromStart(scene.track.back());
  EXPECT_NEAR(last.x, chordDistance(scene.track.front(), scene.track.back()), 0.5);
  EXPECT_NEAR(last.y, 0, 0.5);
  // In order, west to east, and the target north-east of the start.
  for (std::size_t i = 1; i < scene.track.size(); ++i)
    EXPECT_GT(frame.pixel(scene.track[i]).x(), frame.pixel(scene.track[i - 1]).x());
  const QImage image = render(scene, QSize(800, 800));
  EXPECT_EQ(image.pixel(frame.pixel(*scene.target).toPoint()), target_colour);
}

// Near the pole the target is drawn as far from the last fix as the
// caption's distance says, in the picture's own metres.
TEST(Picture, NearThePoleTheTargetIsDrawnAtTheCaptionsDistance) {
  Scene scene;
  for (int i = 0; i < 8; ++i) scene.track.push_back({89.997 + i * 0.0002, 20.0 + i * 15});
  scene.target = Position{89.9990, 200.0 - 360};
  const double caption = chordDistance(scene.track.back(), *scene.target);
  const Frame frame(scene, QSize(800, 800));
  ASSERT_TRUE(frame.targetInScale());
  const Metres last = frame.fromStart(scene.track.back()), target = frame.fromStart(*scene.target);
  EXPECT_NEAR(std::hypot(target.x - last.x, target.y - last.y), caption, 0.02 * caption);
  // The same scale both ways: drawn as many pixels as those metres.
  const QPointF a = frame.pixel(scene.track.back()), b = frame.pixel(*scene.target);
  const QPointF m0 = frame.pixel(Metres{0, 0}), m1 = frame.pixel(Metres{caption, 0});
  EXPECT_NEAR(std::hypot(b.x() - a.x(), b.y() - a.y()), m1.x() - m0.x(), 0.02 * (m1.x() - m0.x()));
}

TEST(Picture, TheTitleNamesTheLogByItsFileName) {
  EXPECT_EQ(titleFor("/home/ann/.local/state/guidance/run/datalog.txt").toStdString(), "Track of datalog.txt");
  EXPECT_EQ(titleFor("datalog.txt").toStdString(), "Track of datalog.txt");
}

TEST(Picture, TheLastDecisionIsLabelledWithItsAgeWhenKnown) {
  EXPECT_EQ(decisionLine(std::nullopt).toStdString(), "No course decision yet.");
  Decision decision{'L', 150.24, 12.5, std::nullopt};
  EXPECT_EQ(decisionLine(decision).toStdString(),
            "Last decision: turn left (150.2 m to the target, turn angle 12.5 deg).");
  decision.age = 12.4;
  EXPECT_EQ(decisionLine(decision).toStdString(),
            "Last decision: turn left (150.2 m to the target, turn angle 12.5 deg), 12 s before the end of the run.");
}

int runTool(const support::TempDir& dir, const std::vector<std::string>& args) {
  return support::run(dir.path(), BIN_trackplot, args).code;
}

TEST(Program, WritesAPictureAndFailsClearly) {
  support::TempDir dir;
  const std::string log = dir.write("datalog.txt", "35.6520\t139.7610\n35.6525\t139.7615\n");
  const std::string png = dir.file("track.png");
  EXPECT_EQ(runTool(dir, {"--target", "35.653,139.762", "--decision", "R,120.5,33.0", log, png}), 0);
  EXPECT_EQ(runTool(dir, {"--decision", "R,120.5,33.0,14", log, png}), 0);
  QImage picture(QString::fromStdString(png));
  EXPECT_EQ(picture.size(), QSize(800, 800));

  const struct {
    const char* legend;
    std::vector<std::string> args;
    int code;
  } failures[] = {
      {"no such log", {dir.file("missing.txt"), png}, 1},
      {"log without positions", {dir.write("empty.txt", ""), png}, 1},
      {"picture not writable", {log, "/nonexistent/dir/track.png"}, 1},
      {"bad target", {"--target", "35.6", log}, 2},
      {"bad decision", {"--decision", "left", log}, 2},
      {"negative decision age", {"--decision", "R,120.5,33.0,-3", log}, 2},
      {"decision with five numbers", {"--decision", "R,120.5,33.0,3,4", log}, 2},
      {"unknown option", {"--colour", "red", log}, 2},
      {"nothing from the line on", {"--from-line", "3", log, png}, 1},
      {"line number zero", {"--from-line", "0", log, png}, 2},
      {"line number not a number", {"--from-line", "2x", log, png}, 2},
  };
  for (const auto& f : failures) EXPECT_EQ(runTool(dir, f.args), f.code) << f.legend;
}

// A wrong command line is told in one line and a pointer to the help, not
// the whole help; the help itself goes to standard output.
TEST(Program, AUsageErrorSaysWhatIsWrongAndPointsToTheHelp) {
  support::TempDir dir;
  const support::RunResult bad = support::run(dir.path(), BIN_trackplot, {"--size", "10x10"});
  EXPECT_EQ(bad.code, 2);
  EXPECT_EQ(bad.err,
            "trackplot: --size wants WIDTHxHEIGHT, each from 200 to 8000, not 10x10\n"
            "Try 'trackplot --help'.\n");
  const support::RunResult help = support::run(dir.path(), BIN_trackplot, {"--help"});
  EXPECT_EQ(help.code, 0);
  EXPECT_EQ(help.out.rfind("usage: trackplot", 0), 0u) << help.out;
}

// A log that grows across runs: from the second run's first line on, the
// picture is that of the second run alone, the first run far away left out.
TEST(Program, FromALineOnDrawsThatRunAlone) {
  support::TempDir dir;
  const std::string second = "35.6520\t139.7610\n35.6525\t139.7615\n35.6531\t139.7622\n";
  const std::string both = dir.write("datalog.txt", "34.0000\t135.0000\n34.0010\t135.0010\n" + second);
  const std::string alone = dir.write("second.txt", second);
  const std::vector<std::string> same_title = {"--title", "Track"};
  auto draw = [&](std::vector<std::string> args, const std::string& png) {
    args.insert(args.begin(), same_title.begin(), same_title.end());
    args.push_back(png);
    EXPECT_EQ(runTool(dir, args), 0) << png;
    return QImage(QString::fromStdString(png));
  };
  const QImage from_line = draw({"--from-line", "3", both}, dir.file("from.png"));
  EXPECT_EQ(from_line, draw({alone}, dir.file("alone.png")));
  EXPECT_NE(from_line, draw({both}, dir.file("both.png")));
  EXPECT_EQ(trackplot::readTrack(both, 3).positions.size(), 3u);
}

// A log torn on a full disk: the glued line is no place, so the track
// keeps the scale of the drive and the skipped lines are counted.
TEST(Program, ATornLogDrawsNoSpikeAndCountsWhatItSkipped) {
  needApplication();
  support::TempDir dir;
  const std::string log = dir.write("datalog.txt",
                                    "35.676500\t139.752100\n"
                                    "335.676506\t139.752147\n"
                                    "35.676600\t139.752200\n"
                                    "35.6767\n");
  Scene scene;
  scene.track = readTrack(log).positions;
  const Frame frame(scene, QSize(800, 800));
  EXPECT_LT(frame.right() - frame.left(), 1000) << "the picture spans the glued line";
  const support::RunResult result = support::run(dir.path(), BIN_trackplot, {log, dir.file("track.png")});
  EXPECT_EQ(result.code, 0) << result.err;
  EXPECT_NE(result.err.find("skipped 2 of 4 lines of " + log + ": not two coordinates in range"), std::string::npos)
      << result.err;
}

}  // namespace
