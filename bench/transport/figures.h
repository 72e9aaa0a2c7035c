// How a role process of the transport benchmark hands its figures to the
// run: one line per figure on standard output, a name and numbers.
//
//   hop MEDIAN_US P99_US SAMPLES          one hop, paced at 1 kHz
//   pingpong HALF_ROUND_TRIP_US TRIPS     back to back
//   throughput RECORDS_PER_S LOST_SHARE READER_CPU_US_PER_RECORD
//   fanout READERS WRITER_CPU_US_PER_RECORD LOST_SHARE
// and, from our port's writer, the transport its connection agreed on:
//   interface_type shared_memory
#ifndef BENCH_FIGURES_H
#define BENCH_FIGURES_H

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace bench {

struct Figure {
  std::string name;
  std::vector<double> values;
};

inline void printFigure(const Figure& f) {
  std::string line = f.name;
  char number[32];
  for (const double v : f.values) {
    std::snprintf(number, sizeof number, " %.6g", v);
    line += number;
  }
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

// Every line of `text` that reads as a figure.
inline std::vector<Figure> parseFigures(const std::string& text) {
  std::vector<Figure> out;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    Figure f;
    if (!(words >> f.name)) continue;
    for (double v; words >> v;) f.values.push_back(v);
    if (!f.values.empty()) out.push_back(f);
  }
  return out;
}

// The last line of what a process said that is not empty, for a reason.
inline std::string lastLine(const std::string& text) {
  std::istringstream lines(text);
  std::string line, last;
  while (std::getline(lines, line))
    if (!line.empty()) last = line;
  return last.empty() ? "no message" : last;
}

}  // namespace bench

#endif
