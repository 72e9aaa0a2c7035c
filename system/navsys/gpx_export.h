// navsys export --gpx: the track log with its times, and the route of
// route.state, as one GPX file.
#ifndef NAVSYS_GPX_EXPORT_H
#define NAVSYS_GPX_EXPORT_H

#include "gpx.h"
#include "options.h"

#include <string>
#include <vector>

namespace navsys {

// What an export holds, and what it could not give.
struct Export {
  Gpx gpx;
  long from_line = 1;
  long log_lines = 0;              // whole lines in the track log
  long untimed = 0;                // track points without a time
  std::vector<std::string> notes;  // each thing left out or missing, a sentence for standard error
};

// The export of run directory `dir` from track log line `from_line` on;
// throws std::runtime_error naming the file that cannot be read.
Export exportOf(const std::string& dir, long from_line);

// navsys export: writes the GPX file through a temporary file renamed over
// it; what was left out on standard error. 0, or 1 with the error.
int exportGpx(const Options& options);

}  // namespace navsys

#endif
