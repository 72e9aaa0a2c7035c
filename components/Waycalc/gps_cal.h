// Course arithmetic of Waycalc: from an earlier fix, the current fix and the
// target (latitude, longitude in degrees) the distance to the target, the
// turn angle and a direction decision, with a console block of the steps.
#ifndef WAYCALC_GPS_CAL_H
#define WAYCALC_GPS_CAL_H

// d_target: chord distance in metres from the current fix to the target.
// turn_angle: 0 to 180 degrees between travel and the direction to the target;
// not a number when the vehicle or the target has not moved off the fix.
// direction: 'L', 'R' or 'S'; left as it was when no decision is reached.
void gps_cal(double north0, double east0, double north1, double east1, double aim_north, double aim_east,
             double* d_target, double* turn_angle, char* direction);

// The chord distance in metres between two positions on the ellipsoid, as
// gps_cal measures the distance to the target; quiet, for others who judge
// distances as the course does.
double gpsDistance(double north0, double east0, double north1, double east1);

// The last step of gps_cal: the decision from the side (travel x to-target
// along the vertical, positive with the target on the left) and the turn angle, and
// its console lines. On its own so that the threshold itself can be tested:
// no positions give a turn angle of exactly 20, acos and the factor to
// degrees step over it.
void gpsDirection(double side, double turn_angle, char* direction);

#endif
