// The values in which the compact panel differs from the standard one.
// Build with NAVPANEL_COMPACT defined for the compact panel.
#ifndef NAVPANEL_VARIANT_H
#define NAVPANEL_VARIANT_H

#include <QRect>

namespace variant {

#ifdef NAVPANEL_COMPACT
constexpr QRect groupBox1Geometry(20, 20, 184, 135);
constexpr QRect groupBox3Geometry(20, 162, 219, 170);
constexpr int initialWidth = 416;
constexpr int precision = 6;
#else
constexpr QRect groupBox1Geometry(20, 20, 190, 140);
constexpr QRect groupBox3Geometry(20, 170, 219, 170);
constexpr int initialWidth = 420;
constexpr int precision = 10;
#endif

constexpr int initialHeight = 360;

}  // namespace variant

#endif
