/*
 * Draws one picture of a Scene as seen through a View, and holds the geometry for choosing and
 * moving that view. Positions are projected to world units, in which the whole map runs from 0 to
 * 1, then scaled to pixels from the view's centre. The map layers are drawn under a painter that
 * is shifted and turned; the texts come afterwards on the upright picture, placed by toScreen,
 * which applies the same shift and turn by hand. The two paths must agree or labels drift from
 * what they name.
 */
#include "map_draw.h"

#include "track.h"

#include <QFont>
#include <QFontMetrics>
#include <QPainterPath>
#include <QPolygonF>
#include <QTransform>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace navmap {

namespace {

constexpr int fit_margin = 40;  // pixels kept free about what the first view holds
constexpr int scale_bar_max = 150;

// Turns clockwise on the screen, as QPainter::rotate does, because y grows downwards: 90° takes
// (0, -10), straight up, to (10, 0).
QPointF turned(QPointF p, double degrees) { return QTransform().rotate(degrees).map(p); }

// `p` in pixels from the view's centre, before the picture's turn.
QPointF fromCentre(const View& view, LatLon p) {
  // The width of the whole world in pixels at this zoom. With a side of 1000000, a point 0.001
  // world units east of the centre lands 1000 pixels to its right.
  const double side = worldPixels(view.zoom);
  const World w = project(p);
  return {(w.x - view.centre.x) * side, (w.y - view.centre.y) * side};
}

// Uses the latitude of the point itself, since the ground covered by a pixel changes with
// latitude: 100 m at 2 m per pixel is a radius of 50.
double radiusPixels(const View& view, LatLon at, double metres) { return metres / metresPerPixel(at.lat, view.zoom); }

// A line of text on a pale box, its top left at `at`; the box's height.
int label(QPainter& p, QPointF at, const QString& text, const QColor& ink) {
  // The font must be set on the painter before this is called, as the box is measured from it. The
  // 8 and 4 added here are the margins taken off again around the text. Pen and brush are left
  // changed.
  const QFontMetrics m(p.font());
  const QRectF box(at, QSizeF(m.horizontalAdvance(text) + 8, m.height() + 4));
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(255, 255, 255, 200));
  p.drawRoundedRect(box, 3, 3);
  p.setPen(ink);
  p.drawText(box.adjusted(4, 2, -4, -2), Qt::AlignLeft | Qt::AlignVCenter, text);
  return static_cast<int>(box.height());
}

// Expects the painter's origin at the middle of the picture, already turned, so tiles are placed
// relative to the centre.
void drawTiles(QPainter& p, QSize size, const View& view, MBTiles& tiles) {
  const int count = 1 << view.zoom;
  const double side = worldPixels(view.zoom);
  const double cx = view.centre.x * side, cy = view.centre.y * side;
  // Whatever the turn, the picture lies within its half diagonal.
  const double reach = std::hypot(size.width(), size.height()) / 2;
  // Tile numbers are clamped to the 2^zoom tiles of the world. For an 800x600 picture the reach is
  // 500 pixels; with cx at 1000 and tiles of 256 pixels, columns 1 to 5 are drawn, even when an
  // unturned picture would need fewer.
  const int x0 = std::max(0, static_cast<int>(std::floor((cx - reach) / tile_size)));
  const int x1 = std::min(count - 1, static_cast<int>(std::floor((cx + reach) / tile_size)));
  const int y0 = std::max(0, static_cast<int>(std::floor((cy - reach) / tile_size)));
  const int y1 = std::min(count - 1, static_cast<int>(std::floor((cy + reach) / tile_size)));
  for (int y = y0; y <= y1; ++y)
    for (int x = x0; x <= x1; ++x) {
      const QRectF place(x * tile_size - cx, y * tile_size - cy, tile_size, tile_size);
      const QImage image = tiles.tile(view.zoom, x, y);
      if (!image.isNull()) {
        p.drawImage(place, image);
        continue;
      }
      // A tile that comes back null gets a plain square with a thin outline, so gaps in the tile
      // file still show the grid.
      p.fillRect(place, colour::placeholder);
      p.setPen(QPen(colour::placeholder.darker(115), 1));
      p.setBrush(Qt::NoBrush);
      p.drawRect(place.adjusted(0.5, 0.5, -0.5, -0.5));
    }
}

LatLon positionOf(const route::StateWaypoint& w) { return {w.at.north, w.at.east}; }

QColor waypointColour(route::Reach reach) {
  // There is no default, so a compiler can warn when a new Reach lacks a case; ahead leaves the
  // switch and takes the route's colour.
  switch (reach) {
    case route::Reach::reached:
      return colour::reached;
    case route::Reach::active:
      return colour::target;
    case route::Reach::ahead:
      break;
  }
  return colour::route;
}

void dot(QPainter& p, QPointF at, double radius, const QColor& fill) {
  p.setPen(QPen(Qt::white, 1.5));
  p.setBrush(fill);
  p.drawEllipse(at, radius, radius);
}

// Three passes set the layers: legs below, then the arrival circles, then the dots, so that a
// large circle does not cover a neighbour's dot.
void drawRoute(QPainter& p, const View& view, const route::RouteState& route) {
  QPolygonF legs;
  for (const route::StateWaypoint& w : route.waypoints) legs << fromCentre(view, positionOf(w));
  p.setBrush(Qt::NoBrush);
  p.setPen(QPen(colour::route, 2, Qt::DashLine, Qt::RoundCap, Qt::RoundJoin));
  p.drawPolyline(legs);
  for (const route::StateWaypoint& w : route.waypoints) {
    const double r = radiusPixels(view, positionOf(w), w.radius_m);
    QColor fill = waypointColour(w.reach);
    // The pen takes the colour before its alpha is lowered, which leaves a solid rim around a
    // faint filling.
    p.setPen(QPen(fill, 1.5));
    fill.setAlpha(40);
    p.setBrush(fill);
    p.drawEllipse(fromCentre(view, positionOf(w)), r, r);
  }
  for (const route::StateWaypoint& w : route.waypoints)
    dot(p, fromCentre(view, positionOf(w)), 5, waypointColour(w.reach));
}

void drawVehicle(QPainter& p, QPointF at, double course) {
  p.save();
  p.translate(at);
  // Adds to the turn the painter already has from the view. The arrow's tip points up at 0, so a
  // course of 90 in a view turned by -90 points to the top of the picture.
  p.rotate(course);
  const QPolygonF arrow({{0, -16}, {10, 11}, {0, 6}, {-10, 11}});
  p.setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.setBrush(colour::vehicle);
  p.drawPolygon(arrow);
  p.restore();
}

// The largest length of 1, 2 or 5 times a power of ten within `metres`.
double roundLength(double metres) {
  // Needs metres above zero for the logarithm. For 730 the power is 100 and 500 fits; for 180 only
  // 100 does. The last return covers a logarithm rounded up just above an exact power.
  const double power = std::pow(10, std::floor(std::log10(metres)));
  for (double step : {5.0, 2.0, 1.0})
    if (step * power <= metres) return step * power;
  return power;
}

void drawScaleBar(QPainter& p, QSize size, const View& view) {
  const double per_pixel = metresPerPixel(unproject(view.centre).lat, view.zoom);
  // The bar takes the longest round length that fits, so it is between about 60 and 150 pixels
  // long. At 3.2 m per pixel, 150 pixels are 480 m, which gives 200 m and 62.5 pixels. The scale
  // holds for the latitude of the centre.
  const double metres = roundLength(per_pixel * scale_bar_max);
  const double length = metres / per_pixel;
  const QPointF left(14, size.height() - 16), right(14 + length, size.height() - 16);
  // A wider pale line goes first, to keep the black bar readable over dark tiles.
  p.setPen(QPen(QColor(255, 255, 255, 220), 6, Qt::SolidLine, Qt::FlatCap));
  p.drawLine(left, right);
  p.setPen(QPen(Qt::black, 2, Qt::SolidLine, Qt::FlatCap));
  p.drawLine(left, right);
  p.drawLine(left + QPointF(0, -5), left + QPointF(0, 3));
  p.drawLine(right + QPointF(0, -5), right + QPointF(0, 3));
  const QFontMetrics m(p.font());
  // The box is the font height plus 4, so it ends 8 pixels above the bar, clear of the end marks
  // that reach up 5.
  label(p, left + QPointF(0, -8 - m.height() - 4), QString::fromStdString(distanceText(metres)), Qt::black);
}

void drawNorth(QPainter& p, QSize size, const View& view) {
  p.save();
  p.translate(size.width() - 28, 30);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(255, 255, 255, 200));
  p.drawEllipse(QPointF(0, 0), 20, 20);
  // Turned like the map, so the needle keeps pointing to the map's north when the view is heading
  // up.
  p.rotate(view.rotation);
  p.setBrush(Qt::black);
  p.drawPolygon(QPolygonF({{0, -16}, {6, 2}, {0, -2}, {-6, 2}}));
  p.setPen(Qt::black);
  p.drawText(QRectF(-8, 1, 16, 16), Qt::AlignCenter, "N");
  p.restore();
}

}  // namespace

std::vector<std::pair<QString, QColor>> statusLines(const Scene& scene, geo::CoordForm coords) {
  std::vector<std::pair<QString, QColor>> lines;
  const QColor alarm(0xb0, 0x10, 0x10);
  if (scene.vehicle)
    lines.push_back(
        {QString::fromStdString(geo::formatPosition(scene.vehicle->lat, scene.vehicle->lon, coords)), Qt::black});
  if (!scene.block)
    lines.push_back({"no shared block in the run directory", alarm});
  else if (!scene.vehicle)
    lines.push_back({"no fix yet", alarm});
  // With the age of the last fix on show, the fix-lost alarm is left out below, as it would say
  // the same twice.
  if (scene.stale_for)
    lines.push_back({QString("no fix for %1 s").arg(static_cast<long>(std::floor(*scene.stale_for))), alarm});
  if (scene.alerts) {
    for (const Alarm& a : scene.alerts->alarms)
      if (a.kind != "fix-lost" || !scene.stale_for)
        lines.push_back({QString::fromStdString(a.text.empty() ? a.kind : a.text), alarm});
    if (const std::string q = qualityText(*scene.alerts); !q.empty())
      lines.push_back({QString::fromStdString(q), Qt::black});
  }
  if (scene.route && !scene.route->waypoints.empty()) {
    const route::RouteState& r = *scene.route;
    if (r.state == "complete") {
      lines.push_back({"route complete", Qt::black});
    } else if (r.state == "ended") {
      lines.push_back({"route ended", Qt::black});
    } else {
      // The active waypoint is counted from 1, hence the index - 1 below, and is held to the last
      // waypoint if it runs beyond.
      const std::size_t index = std::min<std::size_t>(r.active, r.waypoints.size());
      const route::Waypoint& w = r.waypoints[index - 1].at;
      QString text = QString("waypoint %1 of %2").arg(index).arg(r.waypoints.size());
      if (!w.name.empty()) text += " (" + QString::fromStdString(w.name) + ")";
      if (scene.vehicle)
        text += ": " + QString::fromStdString(distanceText(
                           trackplot::distanceBetween({scene.vehicle->lat, scene.vehicle->lon}, {w.north, w.east})));
      lines.push_back({text, Qt::black});
    }
  }
  for (const std::string& problem : scene.problems) lines.push_back({QString::fromStdString(problem), alarm});
  return lines;
}

QPointF toScreen(const View& view, QSize size, LatLon p) {
  return turned(fromCentre(view, p), view.rotation) + QPointF(size.width() / 2.0, size.height() / 2.0);
}

View panned(const View& view, QPointF by) {
  // The shift is given in screen pixels and turned back into the map's axes. In a view turned by
  // 90, (0, -100) becomes (-100, 0): the top of the screen is the map's west. The centre is kept
  // within the world.
  const QPointF back = turned(by, -view.rotation);
  const double side = worldPixels(view.zoom);
  View moved = view;
  moved.centre.x = std::clamp(view.centre.x + back.x() / side, 0.0, 1.0);
  moved.centre.y = std::clamp(view.centre.y + back.y() / side, 0.0, 1.0);
  return moved;
}

// Centres on the vehicle, or failing that the target, or else the last point collected, and zooms
// out until the track, the vehicle, the target and the route fit. An empty scene gets the default
// View.
View initialView(const Scene& scene, QSize size) {
  std::vector<LatLon> held = scene.track;
  if (scene.vehicle) held.push_back(*scene.vehicle);
  if (scene.target) held.push_back(*scene.target);
  if (scene.route)
    for (const route::StateWaypoint& w : scene.route->waypoints) held.push_back(positionOf(w));
  View view;
  if (held.empty()) return view;
  const LatLon middle = scene.vehicle ? *scene.vehicle : scene.target ? *scene.target : held.back();
  view.centre = project(middle);
  // The farthest thing from the middle, in world units each way.
  double dx = 0, dy = 0;
  for (const LatLon& p : held) {
    const World w = project(p);
    dx = std::max(dx, std::fabs(w.x - view.centre.x));
    dy = std::max(dy, std::fabs(w.y - view.centre.y));
  }
  // Half the picture less the margin, as the distances are measured from the centre: 360 by 260
  // for 800x600. The floor of 1 keeps the limit positive for tiny pictures.
  const double room_x = std::max(1, size.width() / 2 - fit_margin),
               room_y = std::max(1, size.height() / 2 - fit_margin);
  // Starts two steps below the closest zoom, so a lone point, with no extent to fit, still shows
  // its surroundings.
  view.zoom = max_zoom - 2;
  while (view.zoom > min_zoom && (dx * worldPixels(view.zoom) > room_x || dy * worldPixels(view.zoom) > room_y))
    --view.zoom;
  return view;
}

// Drops decimals as the distance grows: 850 gives "850 m", 1234 "1.23 km", 45678 "45.7 km" and
// 123456 "123 km".
std::string distanceText(double metres) {
  char text[32];
  if (metres < 1000)
    std::snprintf(text, sizeof text, "%.0f m", metres);
  else if (metres < 10000)
    std::snprintf(text, sizeof text, "%.2f km", metres / 1000);
  else if (metres < 100000)
    std::snprintf(text, sizeof text, "%.1f km", metres / 1000);
  else
    std::snprintf(text, sizeof text, "%.0f km", metres / 1000);
  return text;
}

void drawMap(QPainter& p, QSize size, const Scene& scene, const View& view, MBTiles* tiles, const QString& hint,
             geo::CoordForm coords) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  p.fillRect(QRect(QPoint(0, 0), size), colour::ground);

  // From here to the matching restore the origin is the middle of the picture and the map's turn
  // applies, which is what fromCentre's results need. Later layers cover earlier ones, so the
  // vehicle comes last.
  p.save();
  p.translate(size.width() / 2.0, size.height() / 2.0);
  p.rotate(view.rotation);
  if (tiles != nullptr) drawTiles(p, size, view, *tiles);
  if (scene.route) drawRoute(p, view, *scene.route);
  if (!scene.track.empty()) {
    QPolygonF line;
    for (const LatLon& pos : scene.track) line << fromCentre(view, pos);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(colour::track, 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    // A polyline needs two points to show anything; a track of one is drawn as a dot by the round
    // pen.
    if (line.size() == 1)
      p.drawPoint(line.front());
    else
      p.drawPolyline(line);
  }
  if (scene.target && scene.vehicle) {
    p.setPen(QPen(colour::target, 2, Qt::DashLine, Qt::RoundCap));
    p.drawLine(fromCentre(view, *scene.vehicle), fromCentre(view, *scene.target));
  }
  if (scene.target) {
    const QPointF at = fromCentre(view, *scene.target);
    p.setPen(QPen(colour::target, 2));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(at, 11, 11);
    dot(p, at, 6, colour::target);
  }
  if (scene.vehicle) drawVehicle(p, fromCentre(view, *scene.vehicle), scene.course);
  p.restore();

  // Texts stay upright whatever the turn.
  QFont font = p.font();
  // Set before the first label, since box sizes and the placing of the hint and scale bar are
  // measured from this font.
  font.setPixelSize(13);
  p.setFont(font);
  if (scene.route)
    for (std::size_t i = 0; i < scene.route->waypoints.size(); ++i) {
      const route::StateWaypoint& w = scene.route->waypoints[i];
      // Numbered from 1, to match "waypoint 2 of 5" in the status lines.
      const QString name = QString::number(i + 1) + (w.at.name.empty() ? "" : " " + QString::fromStdString(w.at.name));
      label(p, toScreen(view, size, positionOf(w)) + QPointF(9, 4), name, waypointColour(w.reach));
    }
  if (scene.target && scene.vehicle) {
    const QPointF a = toScreen(view, size, *scene.vehicle), b = toScreen(view, size, *scene.target);
    const double metres =
        trackplot::distanceBetween({scene.vehicle->lat, scene.vehicle->lon}, {scene.target->lat, scene.target->lon});
    label(p, (a + b) / 2 + QPointF(8, -8), QString::fromStdString(distanceText(metres)), colour::target);
  }
  int y = 8;
  for (const auto& [text, ink] : statusLines(scene, coords)) y += label(p, QPointF(8, y), text, ink) + 3;
  drawNorth(p, size, view);
  drawScaleBar(p, size, view);
  if (!hint.isEmpty()) {
    const QFontMetrics m(p.font());
    // The box is 8 wider and 4 higher than its text, so 16 and 12 leave 8 pixels to the right and
    // bottom edges.
    label(p, QPointF(size.width() - m.horizontalAdvance(hint) - 16, size.height() - m.height() - 12), hint,
          Qt::darkGray);
  }
  p.restore();
}

}  // namespace navmap
