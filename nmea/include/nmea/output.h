// Where the tools write sentences: standard output, or a file that appears
// under its name only once it is complete, so a failed run leaves no half file.
#ifndef NMEA_OUTPUT_H
#define NMEA_OUTPUT_H

#include <cstdio>
#include <string>

namespace nmea {

class output {
 public:
  // `path` empty or "-": standard output. Otherwise a temporary file beside
  // `path`. Sets error() when it cannot be made.
  explicit output(std::string path);
  ~output();  // removes the temporary file unless commit() succeeded
  output(const output&) = delete;
  output& operator=(const output&) = delete;

  bool write(const std::string& text);
  // Flushes and, for a file, renames it to its final name. False on failure.
  bool commit();

  const std::string& error() const { return error_; }

 private:
  bool fail(const std::string& what);

  std::string path_, temp_;
  std::FILE* file_ = nullptr;
  std::string error_;
};

}  // namespace nmea

#endif
