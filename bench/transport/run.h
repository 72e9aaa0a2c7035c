// The whole transport benchmark: starts the readers, runs every system
// once a round, prints the table and the summary line.
#ifndef BENCH_RUN_H
#define BENCH_RUN_H

#include <string>
#include <vector>

namespace bench {

struct RunOptions {
  int rounds = 3;
  std::vector<std::string> layer;  // "-o", "key:value", ... for every process of ours
};

// The program's exit code: 0 once the table is printed, 1 when nothing of
// ours could be measured.
int run(const RunOptions& options);

}  // namespace bench

#endif
