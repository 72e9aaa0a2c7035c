// navsys panel: the operator panel of the system running in a run
// directory, started there as Navbridge starts it, so that it finds the
// block by the keeper's file in that directory.
#include "layout.h"
#include "run.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <sys/stat.h>

namespace navsys {

int panel(const Options& options) {
  if (options.run_dir.empty()) {
    std::fprintf(stderr, "navsys panel: no run directory: HOME is not set and no --run-dir was given\n");
    return 1;
  }
  // The run directory's own copy is the variant navsys up chose.
  std::string program = options.run_dir + "/Navpanel";
  struct stat st {};
  if (stat(options.run_dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    // The panel tells it in a window too: a desktop entry has no console.
    std::fprintf(stderr, "navsys panel: no run directory %s (navsys up makes it)\n", options.run_dir.c_str());
    program.clear();
  }
  if (program.empty() || access(program.c_str(), X_OK) != 0) {
    try {
      program = findLayout().panel_standard;
    } catch (const std::runtime_error& error) {
      std::fprintf(stderr, "navsys panel: %s\n", error.what());
      return 1;
    }
  }
  const char* const args[] = {program.c_str(), "--run-dir", options.run_dir.c_str(), nullptr};
  execv(program.c_str(), const_cast<char* const*>(args));
  std::fprintf(stderr, "navsys panel: cannot run %s: %s\n", program.c_str(), std::strerror(errno));
  return 1;
}

}  // namespace navsys
