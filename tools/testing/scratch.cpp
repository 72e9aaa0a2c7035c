/*
 * Gives a test its own directory under the system's temporary path and removes the whole tree at
 * the end.
 */
#include "scratch.h"

#include <unistd.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace testing_tools {

scratch_dir::scratch_dir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "tools-test-XXXXXX").string();
  // mkdtemp replaces the X's in place, so pattern holds the real name afterwards.
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("cannot make a directory like " + pattern);
  path_ = pattern;
}

scratch_dir::~scratch_dir() {
  // Taking the error code keeps remove_all from throwing in a destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string scratch_dir::write(const std::string& name, const std::string& content) const {
  std::string file = *this / name;
  std::ofstream(file, std::ios::binary) << content;
  return file;
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace testing_tools
