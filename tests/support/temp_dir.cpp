/*
 * Makes a uniquely named directory for a test and removes it with its content when the object
 * goes. TempDir::write goes through writeFile and turns its false into an exception, relying on
 * errno still being that of the failed write.
 */
#include "support/temp_dir.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace support {

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/guidance-XXXXXX";
  // mkdtemp replaces the X's in place, so it needs a writable buffer with its own terminating
  // zero.
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  if (mkdtemp(buf.data()) == nullptr)
    throw std::runtime_error("cannot create a temporary directory from " + pattern + ": " + std::strerror(errno));
  path_ = buf.data();
}

TempDir::~TempDir() {
  const char* keep = std::getenv("GUIDANCE_KEEP_TMP");
  // Unset, empty and "0" all mean remove.
  if (keep && *keep && std::strcmp(keep, "0") != 0) {
    std::fprintf(stderr, "kept temporary directory %s\n", path_.c_str());
    return;
  }
  // The overload with an error code keeps a failed removal from throwing out of the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string TempDir::file(const std::string& name) const { return path_ + "/" + name; }

std::string TempDir::write(const std::string& name, const std::string& content) const {
  const std::string path = file(name);
  if (!writeFile(path, content)) throw std::runtime_error("cannot write " + path + ": " + std::strerror(errno));
  return path;
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

bool writeFile(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
  // Buffered bytes may fail only on reaching the file; flushing first lets the returned state show
  // it.
  out.flush();
  return static_cast<bool>(out);
}

}  // namespace support
