// The track log as positions, and positions as metres on a local plane.
#ifndef TRACKPLOT_TRACK_H
#define TRACKPLOT_TRACK_H

#include <string>
#include <vector>

namespace trackplot {

// Decimal degrees, north and east positive, as the log holds them.
struct Position {
  double north = 0;
  double east = 0;
};

struct Track {
  std::vector<Position> positions;
  // "datalog.txt:7: not a position: ..." or "...: out of range: ..." for
  // each line skipped.
  std::vector<std::string> skipped;
  int lines = 0;  // looked at, from the first line asked for
};

// Reads "north<TAB>east" lines from line `from_line` on (1: all; a log
// that grows across runs holds one run from there). Throws
// std::runtime_error naming the file when it cannot be read; lines that
// are not two finite numbers, north within -90..90 and east within
// -180..180, are skipped and told.
Track readTrack(const std::string& path, long from_line = 1);

// Metres east (x) and north (y) of an origin.
struct Metres {
  double x = 0;
  double y = 0;
};

// A plane about `origin` that holds on the whole globe: the azimuthal
// equidistant projection, so every point lies at its great-circle distance
// from the origin, in its true direction (x east, y north at the origin).
// Longitudes need no unwrapping: 179.999 E and 179.999 W lie 200 m apart
// at the equator, and near a pole a step across the meridians is as long
// as it is. Points near the origin keep their distances between each
// other too (to 0.1 % within 500 km of it).
class Plane {
 public:
  explicit Plane(Position origin);
  Metres at(Position p) const;

 private:
  double sin_north_, cos_north_, east_;  // of the origin, in radians
};

// The middle of the positions on the sphere (the direction of the sum of
// their unit vectors): a plane about it draws a track across the
// antimeridian or a pole as a short one. The first position when the
// middle is undefined (positions evenly around the globe).
Position centreOf(const std::vector<Position>& positions);

// The great-circle distance in metres, by the haversine formula.
double distanceBetween(Position a, Position b);

// A grid spacing of 1, 2 or 5 times a power of ten, so that `span` metres
// hold four to ten grid cells.
double gridStep(double span);

}  // namespace trackplot

#endif
