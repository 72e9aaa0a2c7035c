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

// An equirectangular plane around `origin`: exact enough over the few
// kilometres a track spans.
class Plane {
 public:
  explicit Plane(Position origin);
  Metres at(Position p) const;

 private:
  Position origin_;
  double metres_per_degree_east_;
};

// A grid spacing of 1, 2 or 5 times a power of ten, so that `span` metres
// hold four to ten grid cells.
double gridStep(double span);

}  // namespace trackplot

#endif
