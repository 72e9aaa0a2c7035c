// The live map of a running simulated drive: navsys up --map supervises
// Navmap as it does the panel, and navsys map --png draws the vehicle, the
// track, the target and a route where their positions project, once on
// the plain ground and once on the tiles of an MBTiles file the test makes
// (a tile where the vehicle is, the placeholder where the file has none).
#include "map_draw.h"
#include "mercator.h"
#include "system_run.h"

#include "support/process.h"
#include "support/sandbox.h"
#include "support/wait.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QImage>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using namespace system_testing;
using navmap::LatLon;
using support::waitUntil;

const QColor tile_colour(0xf0, 0xc0, 0x40);

std::string text(LatLon p) {
  char t[64];
  std::snprintf(t, sizeof t, "%.7f,%.7f", p.lat, p.lon);
  return t;
}

// Channels within a few steps of each other: the edges of what is drawn are blended.
bool near(QColor a, QColor b) {
  return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()) <= 24;
}

std::string name(QColor c) { return c.name().toStdString(); }

// What navsys map said of the picture: its zoom and centre.
struct Shown {
  int zoom = 0;
  LatLon centre;
};

Shown picture(const SystemRun& run, const std::string& dir, const std::string& png, const std::string& tiles = {}) {
  std::vector<std::string> args = {"map", "--png", png, "--run-dir", run.runDir()};
  if (!tiles.empty()) args.insert(args.end(), {"--tiles", tiles});
  const support::RunResult result = support::run(dir, BIN_navsys, args, {}, 60s);
  EXPECT_EQ(result.code, 0) << result.out << result.err;
  Shown shown;
  const auto at = result.out.find("zoom ");
  EXPECT_NE(at, std::string::npos) << result.out;
  if (at != std::string::npos) {
    EXPECT_EQ(std::sscanf(result.out.c_str() + at, "zoom %d, centre %lf %lf", &shown.zoom, &shown.centre.lat,
                          &shown.centre.lon),
              3)
        << result.out;
  }
  return shown;
}

// A tile set with one solid tile, at `zoom` where `p` lies.
void makeTiles(const std::string& path, int zoom, LatLon p) {
  QImage tile(navmap::tile_size, navmap::tile_size, QImage::Format_RGB32);
  tile.fill(tile_colour);
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  ASSERT_TRUE(tile.save(&buffer, "PNG"));
  const navmap::World w = navmap::project(p);
  const int x = static_cast<int>(w.x * (1 << zoom)), y = static_cast<int>(w.y * (1 << zoom));
  {
    QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "tiles");
    db.setDatabaseName(QString::fromStdString(path));
    ASSERT_TRUE(db.open()) << db.lastError().text().toStdString();
    QSqlQuery q(db);
    ASSERT_TRUE(q.exec("CREATE TABLE metadata (name TEXT, value TEXT)"));
    ASSERT_TRUE(
        q.exec("CREATE TABLE tiles (zoom_level INTEGER, tile_column INTEGER, tile_row INTEGER, tile_data BLOB)"));
    ASSERT_TRUE(q.prepare("INSERT INTO tiles VALUES (?, ?, ?, ?)"));
    q.addBindValue(zoom);
    q.addBindValue(x);
    q.addBindValue((1 << zoom) - 1 - y);  // rows from the south
    q.addBindValue(png);
    ASSERT_TRUE(q.exec()) << q.lastError().text().toStdString();
    db.close();
  }
  QSqlDatabase::removeDatabase("tiles");
}

TEST(LiveMap, SupervisedAndItsPictureShowsTheDriveWhereItIsWithAndWithoutTiles) {
  int argc = 1;
  char name_arg[] = "map_e2e_test";
  char* argv[] = {name_arg, nullptr};
  QCoreApplication app(argc, argv);

  support::Sandbox box;
  SystemRun run(box.dir());
  const LatLon target{35.6812, 139.7671}, start{35.6798, 139.7671};
  run.up({"--simulate", "--target", text(target), "--from", text(start), "--heading", "90", "--speed", "7", "--map",
          "--nameserver", box.names().address()});

  // A route of three, the target the active one; written as navsys does.
  const LatLon first{35.6806, 139.7662}, last{35.6818, 139.7679};
  support::writeFile(run.runDir() + "/route.state",
                     "route 3 2 following 10\n"
                     "wpt 1 35.6806000 139.7662000 10 reached West\n"
                     "wpt 2 35.6812000 139.7671000 15 active Target\n"
                     "wpt 3 35.6818000 139.7679000 10 ahead\n");

  // Navmap dies: navsys starts it again, with its arguments.
  auto map = [&]() -> std::optional<navsys::Process> {
    if (const auto state = run.state_now())
      for (const navsys::Process& p : state->processes)
        if (p.name == "Navmap") return p;
    return std::nullopt;
  };
  ASSERT_TRUE(map());
  const navsys::Process before = *map();
  EXPECT_EQ(before.role, navsys::Role::Helper);
  ASSERT_EQ(kill(before.id.pid, SIGKILL), 0);
  EXPECT_TRUE(waitUntil(
      [&] {
        const auto now = map();
        return now && now->restarts == 1 && now->id.pid != before.id.pid && navsys::alive(now->id);
      },
      30s))
      << support::readFile(run.runDir() + "/navsys.state");
  // Its own command line, as the kernel has it, not only the state's.
  std::string words = support::readFile("/proc/" + std::to_string(map()->id.pid) + "/cmdline");
  std::replace(words.begin(), words.end(), '\0', ' ');
  EXPECT_NE(words.find("--run-dir " + run.runDir() + " --from-line 1"), std::string::npos) << words;

  // The drive stands still once a few positions are logged: the vehicle
  // stopped, the block and the track log stay as they are.
  ASSERT_TRUE(waitUntil([&] { return run.trackLog().size() >= 4; }, 90s));
  const auto state = run.state_now();
  ASSERT_TRUE(state);
  for (const navsys::Process& p : state->processes)
    if (p.role == navsys::Role::Simulator) {
      ASSERT_EQ(kill(p.id.pid, SIGSTOP), 0);
    }
  auto scene = [&] {
    const navsys::BlockView b = run.block().read();
    return std::to_string(b.north) + " " + std::to_string(b.east) + " " + std::to_string(run.trackLog().size());
  };
  std::string seen = scene();
  auto since = std::chrono::steady_clock::now();
  ASSERT_TRUE(waitUntil(
      [&] {
        if (const std::string now = scene(); now != seen) {
          seen = now;
          since = std::chrono::steady_clock::now();
        }
        return std::chrono::steady_clock::now() - since > 3s;
      },
      30s));
  const navsys::BlockView block = run.block().read();
  const LatLon vehicle{block.north, block.east};
  std::vector<LatLon> track;
  for (const std::string& line : run.trackLog()) {
    LatLon p;
    ASSERT_EQ(std::sscanf(line.c_str(), "%lf\t%lf", &p.lat, &p.lon), 2) << line;
    track.push_back(p);
  }

  const std::string plain = box.dir() + "/plain.png", tiled = box.dir() + "/tiled.png";
  const std::string tiles = box.dir() + "/tiles.mbtiles";
  const Shown shown = picture(run, box.dir(), plain);
  // It follows the vehicle.
  EXPECT_NEAR(shown.centre.lat, vehicle.lat, 1e-6);
  EXPECT_NEAR(shown.centre.lon, vehicle.lon, 1e-6);
  makeTiles(tiles, shown.zoom, vehicle);
  const std::string tiles_bytes = support::readFile(tiles);
  EXPECT_EQ(picture(run, box.dir(), tiled, tiles).zoom, shown.zoom);
  EXPECT_EQ(support::readFile(tiles), tiles_bytes) << "the tiles file was written";

  navmap::View view;
  view.centre = navmap::project(vehicle);
  view.zoom = shown.zoom;
  const QImage without(QString::fromStdString(plain)), with(QString::fromStdString(tiled));
  ASSERT_FALSE(without.isNull());
  ASSERT_FALSE(with.isNull());
  const QSize size = without.size();
  struct Mark {
    const char* what;
    LatLon at;
    QColor colour;
  };
  const std::vector<Mark> marks = {{"the vehicle", vehicle, navmap::colour::vehicle},
                                   {"the start of the track", track.front(), navmap::colour::track},
                                   {"the target", target, navmap::colour::target},
                                   {"the waypoint reached", first, navmap::colour::reached},
                                   {"the waypoint ahead", last, navmap::colour::route}};
  for (const QImage* image : {&without, &with})
    for (const Mark& m : marks) {
      const QPointF at = navmap::toScreen(view, size, m.at);
      ASSERT_TRUE(image->rect().contains(at.toPoint())) << m.what;
      const QColor found = image->pixelColor(static_cast<int>(at.x()), static_cast<int>(at.y()));
      EXPECT_TRUE(near(found, m.colour)) << m.what << " at " << at.x() << "," << at.y() << ": " << name(found)
                                         << " where " << name(m.colour) << " was drawn"
                                         << (image == &with ? " (with tiles)" : "");
    }

  // Where nothing is drawn on the plain ground: the tile where the vehicle
  // is, the placeholder elsewhere (a pixel from the tiles' edges).
  const QPointF corner = navmap::toScreen(view, size, navmap::unproject({0, 0}));  // of the world
  long on_tile = 0, on_placeholder = 0, wrong = 0;
  const navmap::World v = navmap::project(vehicle);
  const int vx = static_cast<int>(v.x * (1 << view.zoom)), vy = static_cast<int>(v.y * (1 << view.zoom));
  for (int y = 0; y < size.height(); ++y)
    for (int x = 0; x < size.width(); ++x) {
      if (without.pixelColor(x, y) != navmap::colour::ground) continue;
      const double tx = (x + 0.5 - corner.x()) / navmap::tile_size, ty = (y + 0.5 - corner.y()) / navmap::tile_size;
      const double edge = 2.0 / navmap::tile_size;
      if (tx - std::floor(tx) < edge || std::ceil(tx) - tx < edge || ty - std::floor(ty) < edge ||
          std::ceil(ty) - ty < edge)
        continue;
      const bool vehicle_tile = static_cast<int>(tx) == vx && static_cast<int>(ty) == vy;
      const QColor expected = vehicle_tile ? tile_colour : navmap::colour::placeholder;
      ++(vehicle_tile ? on_tile : on_placeholder);
      if (!near(with.pixelColor(x, y), expected) && wrong++ < 5)
        ADD_FAILURE() << "pixel " << x << "," << y << " is " << name(with.pixelColor(x, y)) << ", not "
                      << name(expected);
    }
  EXPECT_GT(on_tile, 10000);
  EXPECT_GT(on_placeholder, 10000);
  EXPECT_EQ(wrong, 0);

  for (const navsys::Process& p : state->processes)
    if (p.role == navsys::Role::Simulator) kill(p.id.pid, SIGCONT);
  run.down();
}

TEST(LiveMap, NoPictureWhereNoSystemRuns) {
  support::TempDir dir;
  const support::RunResult result =
      support::run(dir.path(), BIN_navsys, {"map", "--png", dir.path() + "/m.png", "--run-dir", dir.path()}, {}, 30s);
  EXPECT_EQ(result.code, 1);
  EXPECT_NE(result.err.find("no system runs in " + dir.path() + ", so there is no map to draw"), std::string::npos)
      << result.err;
}

}  // namespace
