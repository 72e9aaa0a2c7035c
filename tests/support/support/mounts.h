// Mounts that only the calling thread sees, with the threads and programs
// it starts from then on: a mount namespace of the thread's own, made on
// construction, where a test puts a small disk or makes a file read-only
// for a while. Other processes, and threads that were there before, see
// nothing of it. The namespace goes with the thread; what is still mounted
// is taken down on destruction (in the same thread). Needs root; elsewhere
// `reason()` says why not, for the test to skip with.
//
//   support::PrivateMounts mounts;
//   if (!mounts.available()) GTEST_SKIP() << mounts.reason();
//   ASSERT_EQ(mounts.tmpfs(dir.file("disk"), "16m"), "");
#ifndef SUPPORT_MOUNTS_H
#define SUPPORT_MOUNTS_H

#include <string>
#include <vector>

namespace support {

class PrivateMounts {
 public:
  PrivateMounts();
  ~PrivateMounts();
  PrivateMounts(const PrivateMounts&) = delete;
  PrivateMounts& operator=(const PrivateMounts&) = delete;

  bool available() const { return reason_.empty(); }
  const std::string& reason() const { return reason_; }

  // Each returns "" when done, else what failed and why.
  // A tmpfs of `size` (mount's "size=", e.g. "16m"), mode 0700, on the
  // directory `path`.
  std::string tmpfs(const std::string& path, const std::string& size);
  // The file or directory `path` read-only where it stands, until undo.
  std::string readOnly(const std::string& path);
  // Takes down what was mounted on `path`.
  std::string undo(const std::string& path);

 private:
  std::string reason_;
  std::vector<std::string> mounted_;
};

}  // namespace support

#endif
