// The map as a picture: tiles or a plain ground, the route with its
// arrival circles, the track, the line to the active target with its
// distance, the vehicle as an arrow on its course, a scale bar and what
// the alerts say. Shared by the window and the offscreen picture.
#ifndef NAVMAP_MAP_DRAW_H
#define NAVMAP_MAP_DRAW_H

#include "mbtiles.h"
#include "mercator.h"
#include "scene.h"

#include "geo_position.h"

#include <QColor>
#include <QPainter>
#include <QPointF>
#include <QSize>

#include <string>
#include <utility>
#include <vector>

namespace navmap {

// Where the map looks: its centre, zoom level and the turn of the picture
// (0 north up; heading up turns it by minus the course).
struct View {
  World centre{0.5, 0.5};
  int zoom = 2;
  double rotation = 0;  // degrees, clockwise
};

constexpr int min_zoom = 2;
constexpr int max_zoom = 19;

// The colours drawn, for whoever reads the picture's pixels.
namespace colour {
const QColor ground(0xe9, 0xe5, 0xdc);       // no tiles asked for
const QColor placeholder(0xc4, 0xc4, 0xc4);  // a tile the file lacks
const QColor track(0x1f, 0x5f, 0xd0);
const QColor vehicle(0xd0, 0x1f, 0x1f);
const QColor target(0xc0, 0x00, 0xc0);
const QColor route(0x6a, 0x3f, 0xa0);  // legs and waypoints ahead
const QColor reached(0x2a, 0x9a, 0x3a);
}  // namespace colour

// The pixel of `p` in a picture of `size`.
QPointF toScreen(const View& view, QSize size, LatLon p);
// The view moved so that what was `by` pixels from the middle is there now.
View panned(const View& view, QPointF by);

// A view centred on the vehicle (or else the target, the route's last
// waypoint, the end of the track) at the largest zoom that holds the vehicle, the track, the target
// and the route with a margin.
View initialView(const Scene& scene, QSize size);

// "85 m", "1.25 km"
std::string distanceText(double metres);

// The lines of the top left corner, worst first, with their ink: the
// vehicle's position in the form `coords`, then what is wrong or known.
std::vector<std::pair<QString, QColor>> statusLines(const Scene& scene, geo::CoordForm coords);

// The picture of `scene` through `view`; `tiles` may be null (a plain
// ground). `hint` goes in the bottom right corner when not empty; the
// vehicle's position is written in the form `coords`.
void drawMap(QPainter& painter, QSize size, const Scene& scene, const View& view, MBTiles* tiles,
             const QString& hint = QString(), geo::CoordForm coords = geo::CoordForm::dd);

}  // namespace navmap

#endif
