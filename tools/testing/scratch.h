// A private temporary directory for one test, removed with everything in it.
#ifndef TOOLS_TESTING_SCRATCH_H
#define TOOLS_TESTING_SCRATCH_H

#include <filesystem>
#include <string>

namespace testing_tools {

class scratch_dir {
 public:
  scratch_dir();  // throws std::runtime_error when it cannot be made
  ~scratch_dir();
  scratch_dir(const scratch_dir&) = delete;
  scratch_dir& operator=(const scratch_dir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::string operator/(const std::string& name) const { return (path_ / name).string(); }

  // Writes `content` to the file `name` in the directory; returns its path.
  std::string write(const std::string& name, const std::string& content) const;

 private:
  std::filesystem::path path_;
};

// The whole content of a file, byte for byte; empty when it cannot be read.
std::string read_file(const std::string& path);

}  // namespace testing_tools

#endif
