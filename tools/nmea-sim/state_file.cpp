/*
 * Writes the vehicle's state as lines of a name and its values, and reads such lines back into a
 * map. writeState() puts the text of stateText() in a ".part" file and renames it over the old
 * one, so a failure before that leaves the old file in place.
 */
#include "state_file.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <stdexcept>
#include <unistd.h>

std::string stateText(const VehicleState& s) {
  char text[400];
  int n = std::snprintf(text, sizeof text, "time %.1f\nposition %.6f %.6f\nheading %.1f\nspeed %.2f\n", s.t,
                        s.at.latitude, s.at.longitude, s.heading, s.speed);
  if (s.target)
    n += std::snprintf(text + n, sizeof text - n, "target %.6f %.6f\ndistance %.1f\nclosest %.1f\nclosest_time %.1f\n",
                       s.target->latitude, s.target->longitude, s.distance, s.closest, s.closest_time);
  else
    n += std::snprintf(text + n, sizeof text - n, "target none\n");
  std::snprintf(text + n, sizeof text - n, "courses %lld\n", s.courses);
  return text;
}

void writeState(const std::string& path, const VehicleState& s) {
  const std::string text = stateText(s), part = path + ".part";
  auto fail = [&](const std::string& what) {
    // Taken before unlink, which may change errno.
    std::string why = std::strerror(errno);
    ::unlink(part.c_str());
    throw std::runtime_error(what + ": " + why);
  };
  int fd = ::open(part.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) fail("cannot write " + part);
  // A short write is a failure too; it need not set errno, so EIO fills in when that is 0.
  if (::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
    int why = errno ? errno : EIO;
    ::close(fd);
    errno = why;
    fail("cannot write " + part);
  }
  // Some file systems report a failed write only on close, so the rename waits for it.
  if (::close(fd) != 0) fail("cannot write " + part);
  if (::rename(part.c_str(), path.c_str()) != 0) fail("cannot rename " + part + " to " + path);
}

std::map<std::string, std::string> readState(const std::string& path) {
  std::map<std::string, std::string> state;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) {
    // Split at the first blank only, so "position" keeps both its numbers in one value. A file
    // that cannot be opened yields no lines.
    const auto blank = line.find(' ');
    if (blank != std::string::npos) state[line.substr(0, blank)] = line.substr(blank + 1);
  }
  return state;
}

double stateNumber(const std::map<std::string, std::string>& state, const std::string& name) {
  const auto at = state.find(name);
  // strtod stops after the first number: "position" gives the latitude, and "target none" gives 0,
  // not -1.
  return at == state.end() ? -1 : std::strtod(at->second.c_str(), nullptr);
}
