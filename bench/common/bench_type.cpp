/*
 * Builds a component profile from a fixed table, and lets a benchmark binary run a second time as
 * a component process. A benchmark starts selfPath() with --component; the new process calls
 * runAsComponent() first in main, which either declines, so that the benchmark itself goes on, or
 * runs the manager and hands back an exit code.
 */
#include "bench_type.h"

#include <unistd.h>

#include <climits>
#include <cstring>
#include <stdexcept>

namespace bench {

RTC::Properties profile(const std::string& name) {
  // Keys and values alternate up to the closing nullptr, so a new entry goes in as a pair before
  // it.
  const char* const table[] = {"implementation_id",
                               name.c_str(),
                               "type_name",
                               name.c_str(),
                               "description",
                               "benchmark component",
                               "version",
                               "1.0",
                               "vendor",
                               "guidance",
                               "category",
                               "benchmark",
                               "activity_type",
                               "DataFlowComponent",
                               "max_instance",
                               "1",
                               "language",
                               "C++",
                               "lang_type",
                               "compile",
                               nullptr};
  return RTC::Properties(table);
}

std::string selfPath() {
  char path[PATH_MAX];
  // readlink adds no terminating NUL, so the string is built from the returned length.
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) throw std::runtime_error("cannot read /proc/self/exe");
  return std::string(path, static_cast<std::size_t>(n));
}

bool runAsComponent(int argc, char** argv, RTC::Manager::ModuleInitProc init, int& code) {
  if (argc < 2 || std::strcmp(argv[1], "--component") != 0) return false;
  // Shifts --component out: "prog --component -o x" becomes "prog -o x", with the program name
  // still first.
  argv[1] = argv[0];
  RTC::Manager* manager = RTC::Manager::init(argc - 1, argv + 1);
  manager->setModuleInitProc(init);
  // Stays 1 when activation fails; the result is still true, because the caller must then exit and
  // not run the benchmark.
  code = 1;
  if (!manager->activateManager()) return true;
  manager->runManager(false);
  code = 0;
  return true;
}

}  // namespace bench
