// What the benchmarks share: the profile of their own component types, and
// starting a copy of the running benchmark program in another role.
#ifndef BENCH_COMMON_BENCH_TYPE_H
#define BENCH_COMMON_BENCH_TYPE_H

#include <rtc/rtc.h>

#include <string>

namespace bench {

// The profile of a benchmark component type named `name`.
RTC::Properties profile(const std::string& name);

// The path of the running program, to start it again in another role.
std::string selfPath();

// Started again with --component first: runs as a component program whose
// module-init is `init`, puts its exit code in `code` and returns true.
bool runAsComponent(int argc, char** argv, RTC::Manager::ModuleInitProc init, int& code);

}  // namespace bench

#endif
