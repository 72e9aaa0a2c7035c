// Where navsys finds the programs, modules and files of the system: under
// its own prefix when installed (<prefix>/bin/navsys, the components in
// <prefix>/libexec/guidance), else in the build tree it was built in.
#ifndef NAVSYS_LAYOUT_H
#define NAVSYS_LAYOUT_H

#include <string>

namespace navsys {

struct Layout {
  bool installed = false;
  std::string bin_dir;      // the programs a person runs
  std::string libexec_dir;  // the components, by their names
  std::string module_dir;   // Waycalc.so, Trackscribe.so
  std::string panel_standard, panel_compact;
  std::string keeper;  // of the shared block
  std::string map;     // Navmap, the live map
  std::string rtc_manager;
  std::string trackplot;
  std::string simulator;  // nmea-sim, for --simulate
  std::string system_file;
  std::string replay_file;

  std::string program(const std::string& type) const;
  std::string module(const std::string& type) const;
};

// Throws std::runtime_error when navsys cannot tell where it runs from.
Layout findLayout();

// A program on PATH; empty when there is none.
std::string onPath(const std::string& name);

}  // namespace navsys

#endif
