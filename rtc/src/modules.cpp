// Loading component modules: dlopen and their registration function.
#include "log.h"
#include "manager_impl.h"

#include <rtc/Config.h>
#include <rtc/Faults.h>

#include <dlfcn.h>
#include <sys/stat.h>

namespace RTC {

namespace {

bool isFile(const std::string& path) {
  // stat follows symbolic links, so a link to a regular file passes; a directory does not.
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// "Waycalc" from "dir/Waycalc.so".
std::string moduleName(const std::string& path) {
  std::size_t slash = path.rfind('/');
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  // Cuts at the first dot, not the last: "Waycalc.so.1" also gives "Waycalc".
  std::size_t dot = name.find('.');
  return dot == std::string::npos ? name : name.substr(0, dot);
}

}  // namespace

bool Manager::Impl::loadModule(const std::string& path, const std::string& initfunc, std::string& error) {
  if (path.empty()) {
    error = "cannot load a module: no file name given";
    return false;
  }
  std::string reason;
  if (faults::fire("load", reason)) {
    error = "cannot load " + path + ": " + reason;
    return false;
  }
  // A bare name is looked for in the load path, as a module (".so") first:
  // a program of the same name may stand beside it.
  std::vector<std::string> candidates;
  // A path with a slash is tried exactly as given: no search, no ".so" added.
  if (path.find('/') != std::string::npos) {
    candidates.push_back(path);
  } else {
    for (const std::string& dir : config.layer.load_path) {
      // Directory order comes before suffix: with load path a, b the name Waycalc tries
      // a/Waycalc.so, a/Waycalc, b/Waycalc.so, b/Waycalc, and the first regular file wins.
      candidates.push_back(dir + "/" + path + ".so");
      candidates.push_back(dir + "/" + path);
    }
  }
  std::string file;
  for (const auto& candidate : candidates) {
    if (isFile(candidate)) {
      file = candidate;
      break;
    }
  }
  if (file.empty()) {
    error = "cannot load " + path + ": no such file (looked in " +
            config.keys.getProperty("manager.modules.load_path") + "; see manager.modules.load_path)";
    return false;
  }
  // RTLD_NOW makes an unresolved function fail here, with a message, instead of at its first call;
  // RTLD_GLOBAL lets modules loaded later link against this one's symbols.
  void* handle = ::dlopen(file.c_str(), RTLD_NOW | RTLD_GLOBAL);
  if (handle == nullptr) {
    const char* why = ::dlerror();
    error = "cannot load " + file + ": " + (why != nullptr ? why : "dlopen failed");
    return false;
  }
  std::string symbol = initfunc.empty() ? moduleName(file) + "Init" : initfunc;
  ::dlerror();
  void* entry = ::dlsym(handle, symbol.c_str());
  if (entry == nullptr) {
    error = "cannot load " + file + ": it has no registration function " + symbol + " (an extern \"C\" void " + symbol +
            "(RTC::Manager*))";
    ::dlclose(handle);
    return false;
  }
  auto init = reinterpret_cast<ModuleInitProc>(entry);
  // Runs before the mutex is taken: std::mutex is not recursive, so a registration function
  // calling back into code that locks it would otherwise deadlock.
  init(&self);
  {
    std::lock_guard<std::mutex> lock(mutex);
    // Only the file name is recorded. The handle is not closed after success, so the code that
    // init registered stays mapped.
    modules.push_back(file);
  }
  RTC_LOG(Info, "loaded %s (%s)", file.c_str(), symbol.c_str());
  return true;
}

}  // namespace RTC
