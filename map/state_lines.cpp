/*
 * Reads a whole state file, telling an absent one from one that fails to read, and words the
 * refusals that parsers give back.
 */
#include "state_lines.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace navmap {

bool refuse(std::string* why, int line, const std::string& what) {
  if (why != nullptr) *why = "line " + std::to_string(line) + ": " + what;
  // The result is false on each call, so a parser can explain and fail in one return.
  return false;
}

std::optional<std::string> readIfThere(const std::string& path) {
  std::ifstream in(path);
  if (!in) {
    if (errno == ENOENT) return std::nullopt;
    throw std::runtime_error("cannot read " + path + ": " + std::strerror(errno));
  }
  std::stringstream text;
  text << in.rdbuf();
  if (in.bad()) throw std::runtime_error("cannot read " + path + ": " + std::strerror(errno));
  return text.str();
}

}  // namespace navmap
