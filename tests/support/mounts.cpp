/*
 * Gives the calling thread a mount namespace of its own and keeps a list of the paths mounted in
 * it. When a step of the constructor fails it leaves a reason, which the mounting calls then
 * return instead of mounting. New mounts go on the end of the list and are looked up from there,
 * so a path mounted twice is undone one layer at a time.
 */
#include "support/mounts.h"

#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace support {
namespace {

std::string failed(const std::string& what, const std::string& path) {
  return "cannot " + what + " " + path + ": " + std::strerror(errno);
}

}  // namespace

PrivateMounts::PrivateMounts() {
  if (geteuid() != 0) {
    reason_ = "mounting needs root";
  } else if (unshare(CLONE_NEWNS) != 0) {
    reason_ = std::string("no mount namespace of our own: ") + std::strerror(errno);
  } else if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    // Else what is mounted here would show in the namespace it came from.
    reason_ = std::string("cannot make the mounts private: ") + std::strerror(errno);
  }
}

PrivateMounts::~PrivateMounts() {
  // Newest first, so that a mount inside or on top of an earlier one goes before it. MNT_DETACH
  // takes a mount away even while files in it are open.
  for (auto it = mounted_.rbegin(); it != mounted_.rend(); ++it) umount2(it->c_str(), MNT_DETACH);
}

std::string PrivateMounts::tmpfs(const std::string& path, const std::string& size) {
  if (!available()) return reason_;
  if (mount("tmpfs", path.c_str(), "tmpfs", 0, ("size=" + size + ",mode=0700").c_str()) != 0)
    return failed("mount a tmpfs on", path);
  mounted_.push_back(path);
  return "";
}

std::string PrivateMounts::readOnly(const std::string& path) {
  if (!available()) return reason_;
  if (mount(path.c_str(), path.c_str(), nullptr, MS_BIND, nullptr) != 0) return failed("bind", path);
  // Listed before the remount: should that fail, the bind is in place and still has to be taken
  // down.
  mounted_.push_back(path);
  // A bind mount takes its flags only when mounted again.
  if (mount(nullptr, path.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) != 0)
    return failed("make read-only", path);
  return "";
}

std::string PrivateMounts::undo(const std::string& path) {
  const auto it = std::find(mounted_.rbegin(), mounted_.rend(), path);
  if (it == mounted_.rend()) return path + " was not mounted here";
  if (umount2(path.c_str(), MNT_DETACH) != 0) return failed("unmount", path);
  // base() of a reverse iterator lies one past its element, hence next(): for the last of three
  // paths it.base() is end() and next(it).base() is index 2.
  mounted_.erase(std::next(it).base());
  return "";
}

}  // namespace support
