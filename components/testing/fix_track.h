// The straight track Fixfeed sends: fix K of `count`, about 25 m apart,
// heading north-north-east, with the target well to the west.
#ifndef COMPONENTS_TESTING_FIX_TRACK_H
#define COMPONENTS_TESTING_FIX_TRACK_H

namespace component_testing::fix_track {

struct position {
  double north, east;
};

constexpr int count = 40;
constexpr position target{35.01, 138.99};

inline position fix(int k) { return {35.0 + 0.0002 * k, 139.0 + 0.0001 * k}; }

}  // namespace component_testing::fix_track

#endif
