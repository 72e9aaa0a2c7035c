#include "geo_position.h"

#include "nmea/position.h"

#include <GeographicLib/DMS.hpp>
#include <GeographicLib/MGRS.hpp>
#include <GeographicLib/UTMUPS.hpp>

#include <cmath>
#include <cstdio>

namespace geo {

namespace {

using GeographicLib::DMS;

// 35°40'46.20"N: DMS rounds and carries (59.996" is the next minute); a
// value that shows as zero is on the positive side, as in decimal degrees.
std::string angle(double degrees, DMS::component last, unsigned decimals, char positive, char negative) {
  std::string text = DMS::Encode(std::fabs(degrees), last, decimals, DMS::NONE);
  if (const auto d = text.find('d'); d != std::string::npos) text.replace(d, 1, "\u00b0");
  const bool zero = text.find_first_of("123456789") == std::string::npos;
  return text + (degrees < 0 && !zero ? negative : positive);
}

std::string sexagesimal(double lat, double lon, DMS::component last, unsigned decimals) {
  return angle(lat, last, decimals, 'N', 'S') + ' ' + angle(lon, last, decimals, 'E', 'W');
}

struct Grid {
  int zone;
  bool north;
  double x, y;
};

// UTM, or UPS (zone 0) beyond 84 degrees north and 80 south, to the metre.
Grid grid(double lat, double lon) {
  Grid g{};
  GeographicLib::UTMUPS::Forward(lat, lon, g.zone, g.north, g.x, g.y);
  g.x = std::round(g.x);
  g.y = std::round(g.y);
  return g;
}

std::string utm(double lat, double lon) {
  const Grid g = grid(lat, lon);
  char text[64];
  std::snprintf(text, sizeof text, "%s%c %.0f %.0f", g.zone > 0 ? std::to_string(g.zone).c_str() : "",
                g.north ? 'N' : 'S', g.x, g.y);
  return text;
}

std::string mgrs(double lat, double lon) {
  const Grid g = grid(lat, lon);
  std::string text;
  GeographicLib::MGRS::Forward(g.zone, g.north, g.x, g.y, lat, 5, text);
  return text;
}

}  // namespace

std::string formatPosition(double lat, double lon, CoordForm form) {
  // What is no position (a block's garbage) is shown as the numbers it holds.
  if (!(lat >= -90 && lat <= 90 && lon >= -180 && lon <= 180)) return nmea::positionText(lat, lon);
  try {
    switch (form) {
      case CoordForm::dd:
        break;
      case CoordForm::dms:
        return sexagesimal(lat, lon, DMS::SECOND, 2);
      case CoordForm::ddm:
        return sexagesimal(lat, lon, DMS::MINUTE, 4);
      case CoordForm::utm:
        return utm(lat, lon);
      case CoordForm::mgrs:
        return mgrs(lat, lon);
    }
  } catch (const std::exception&) {
    // Beyond the grid's limits: in decimal degrees rather than nothing.
  }
  return nmea::positionText(lat, lon);
}

namespace {

const char* const form_names[] = {"dd", "dms", "ddm", "utm", "mgrs"};

}  // namespace

std::optional<CoordForm> coordForm(const std::string& name) {
  for (int i = 0; i < 5; ++i)
    if (name == form_names[i]) return static_cast<CoordForm>(i);
  return std::nullopt;
}

const char* coordFormName(CoordForm form) { return form_names[static_cast<int>(form)]; }

}  // namespace geo
