// A position from any text: parsePosition accepts a latitude and a
// longitude within their ranges, or refuses with a reason; what it accepts,
// written in every form, reads back within a metre and a half (the grid's
// metre, MGRS's limit at the equator), and none of it crashes.
#include "require.h"

#include "geo_position.h"

#include <GeographicLib/Geodesic.hpp>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::string why;
  const auto p = geo::parsePosition(text, &why);
  if (!p) {
    require(!why.empty(), "refused without a reason");
    return 0;
  }
  require(std::isfinite(p->lat) && std::isfinite(p->lon), "a position that is not a number");
  require(p->lat >= -90 && p->lat <= 90 && p->lon >= -180 && p->lon <= 180, "a position out of range");
  for (geo::CoordForm form :
       {geo::CoordForm::dd, geo::CoordForm::dms, geo::CoordForm::ddm, geo::CoordForm::utm, geo::CoordForm::mgrs}) {
    const std::string written = geo::formatPosition(p->lat, p->lon, form);
    const auto back = geo::parsePosition(written, &why);
    require(back.has_value(), "a position written that does not read back");
    double metres;
    GeographicLib::Geodesic::WGS84().Inverse(p->lat, p->lon, back->lat, back->lon, metres);
    require(metres < 1.5, "a position written that reads back elsewhere");
  }
  return 0;
}
