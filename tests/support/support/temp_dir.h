// A private temporary directory, removed with everything in it on
// destruction. Set GUIDANCE_KEEP_TMP=1 to keep it for a look after a
// failed test (its path is printed then).
#ifndef SUPPORT_TEMP_DIR_H
#define SUPPORT_TEMP_DIR_H

#include <string>

namespace support {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  // path() + "/" + name
  std::string file(const std::string& name) const;
  // Writes `content` to the file `name` in the directory and returns its
  // path; throws std::runtime_error when it cannot.
  std::string write(const std::string& name, const std::string& content) const;

 private:
  std::string path_;
};

// The whole content of a file, byte for byte; empty when it cannot be read.
std::string readFile(const std::string& path);
// Writes `content` as the whole file; false (errno set) when it cannot.
bool writeFile(const std::string& path, const std::string& content);

}  // namespace support

#endif
