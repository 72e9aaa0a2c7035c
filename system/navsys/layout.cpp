/*
 * Works out the paths of navsys's programs, modules and data files from where its own executable
 * lies. findLayout takes the directory above the executable's as the prefix and looks there for
 * the installed system file; if it is missing, the build and source directories fixed at compile
 * time are used. The installed flag it sets then decides how program and module build a
 * component's path. onPath is separate and searches PATH alone.
 */
#include "layout.h"

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <stdexcept>

namespace navsys {

namespace {

std::string directoryOf(const std::string& path) {
  // "/usr/bin/navsys" gives "/usr/bin" and a bare name gives ".". "/bin" gives an empty string,
  // which still works as a prefix because callers add a slash after it.
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? "." : path.substr(0, slash);
}

bool exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

}  // namespace

std::string Layout::program(const std::string& type) const {
  // In the build tree each component has a directory of its own name, as in
  // components/Waycalc/Waycalc; installed, they lie side by side.
  if (!installed) return bin_dir + "/components/" + type + "/" + type;
  return libexec_dir + "/" + type;
}

std::string Layout::module(const std::string& type) const {
  if (!installed) return bin_dir + "/components/" + type + "/" + type + ".so";
  return module_dir + "/" + type + ".so";
}

Layout findLayout() {
  char self[PATH_MAX];
  // readlink does not end the text with a null, so one byte is kept free for it.
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0)
    throw std::runtime_error(std::string("cannot tell where navsys runs from: /proc/self/exe: ") +
                             std::strerror(errno));
  self[n] = '\0';
  const std::string bin = directoryOf(self);
  const std::string prefix = directoryOf(bin);
  Layout layout;
  const std::string share = prefix + "/" NAVSYS_INSTALL_DATADIR;
  // The system file is the sign of an installation: without it even a navsys under a prefix uses
  // the build tree's paths.
  if (exists(share + "/navsys.conf")) {
    layout.installed = true;
    layout.bin_dir = bin;
    layout.libexec_dir = prefix + "/" NAVSYS_INSTALL_LIBEXECDIR;
    layout.module_dir = prefix + "/" NAVSYS_INSTALL_MODULEDIR;
    layout.panel_standard = layout.libexec_dir + "/standard/Navpanel";
    layout.panel_compact = layout.libexec_dir + "/compact/Navpanel";
    layout.keeper = layout.libexec_dir + "/seghold";
    layout.map = layout.libexec_dir + "/Navmap";
    layout.rtc_manager = bin + "/rtc-manager";
    layout.trackplot = bin + "/trackplot";
    layout.simulator = bin + "/nmea-sim";
    layout.system_file = share + "/navsys.conf";
    layout.replay_file = share + "/gpsdata-GPRMC";
    return layout;
  }
  // The build tree: programs where the build put them.
  layout.bin_dir = NAVSYS_BUILD_DIR;
  layout.libexec_dir = NAVSYS_BUILD_DIR;
  layout.module_dir = NAVSYS_BUILD_DIR;
  layout.panel_standard = NAVSYS_BUILD_DIR "/panel/standard/Navpanel";
  layout.panel_compact = NAVSYS_BUILD_DIR "/panel/compact/Navpanel";
  layout.keeper = NAVSYS_BUILD_DIR "/shm/seghold";
  layout.map = NAVSYS_BUILD_DIR "/map/Navmap";
  layout.rtc_manager = NAVSYS_BUILD_DIR "/rtc/tools/rtc-manager/rtc-manager";
  layout.trackplot = NAVSYS_BUILD_DIR "/system/trackplot";
  layout.simulator = NAVSYS_BUILD_DIR "/tools/nmea-sim/nmea-sim";
  // The system file and the replay data are read from the source tree, not from the build
  // directory.
  layout.system_file = NAVSYS_SOURCE_DIR "/system/navsys.conf";
  layout.replay_file = NAVSYS_SOURCE_DIR "/data/gpsdata-GPRMC";
  return layout;
}

std::string onPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::istringstream dirs(path != nullptr ? path : "/usr/bin:/bin");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    // An empty entry in PATH means the current directory.
    const std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return {};
}

}  // namespace navsys
