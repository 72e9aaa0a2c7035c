// Web Mercator, as map tiles are cut: the world a square of 256 * 2^zoom
// pixels at a zoom level, x east from 180 W, y south from 85.05 N.
#ifndef NAVMAP_MERCATOR_H
#define NAVMAP_MERCATOR_H

namespace navmap {

// Decimal degrees, north and east positive.
struct LatLon {
  double lat = 0;
  double lon = 0;
};

// A point of the world square with sides of 1: (0, 0) the north-west
// corner, (1, 1) the south-east one.
struct World {
  double x = 0;
  double y = 0;
};

// Pixels of a tile's side.
constexpr int tile_size = 256;
// The latitude where the square ends, north and south.
constexpr double max_lat = 85.0511287798066;

// Latitudes beyond max_lat land on the square's edge.
World project(LatLon p);
LatLon unproject(World w);
// The world's side in pixels at `zoom`.
double worldPixels(int zoom);
// Ground metres one pixel spans at latitude `lat` and `zoom`.
double metresPerPixel(double lat, int zoom);

}  // namespace navmap

#endif
