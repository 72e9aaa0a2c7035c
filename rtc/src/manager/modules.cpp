// Loading component modules: dlopen and their registration function.
#include "base/log.h"
#include "manager/manager_impl.h"

#include <rtc/detail/bounds.h>
#include <rtc/Config.h>
#include <rtc/detail/faults.h>
#include <rtc/detail/sockets.h>

#include <dlfcn.h>
#include <link.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>

namespace RTC {

namespace {

bool isFile(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The path with every link, "." and ".." resolved; empty when it does not
// resolve.
std::string realPath(const std::string& path) {
  char* real = ::realpath(path.c_str(), nullptr);
  if (real == nullptr) return "";
  std::string out = real;
  std::free(real);
  return out;
}

std::string directoryOf(const std::string& path) {
  std::size_t slash = path.rfind('/');
  return slash == 0 ? "/" : path.substr(0, slash);
}

// "Waycalc" from "dir/Waycalc.so".
std::string moduleName(const std::string& path) {
  std::size_t slash = path.rfind('/');
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  std::size_t dot = name.find('.');
  return dot == std::string::npos ? name : name.substr(0, dot);
}

// Empty when `symbol`, as found from `handle`, is a function defined in that
// very module; else why not. dlsym also finds what the module's libraries
// define (libc's abort or system), which must never be called as its
// registration function.
std::string notOwnFunction(void* handle, void* entry, const std::string& symbol) {
  link_map* module = nullptr;
  if (::dlinfo(handle, RTLD_DI_LINKMAP, &module) != 0 || module == nullptr) return "its link map cannot be read";
  Dl_info info{};
  link_map* holder = nullptr;
  if (::dladdr1(entry, &info, reinterpret_cast<void**>(&holder), RTLD_DL_LINKMAP) == 0 || holder != module) {
    const char* where = info.dli_fname != nullptr && info.dli_fname[0] != '\0' ? info.dli_fname : "another object";
    return symbol + " is not its own but defined in " + std::string(where);
  }
  void* found = nullptr;
  const bool described = ::dladdr1(entry, &info, &found, RTLD_DL_SYMENT) != 0;
  const auto* entry_symbol = static_cast<const ElfW(Sym)*>(found);
  if (!described || entry_symbol == nullptr || ELF64_ST_TYPE(entry_symbol->st_info) != STT_FUNC ||
      info.dli_saddr != entry)
    return symbol + " is not a function";
  return "";
}

}  // namespace

std::vector<std::string> Manager::Impl::moduleDirectories() {
  std::vector<std::string> dirs;
  std::vector<std::string> named = config.layer.load_path;
  named.push_back(RTC_MODULE_DIR);
  for (const std::string& dir : named) {
    std::string real = realPath(dir);
    if (!real.empty() && std::find(dirs.begin(), dirs.end(), real) == dirs.end()) dirs.push_back(real);
  }
  return dirs;
}

bool Manager::Impl::loadModule(const std::string& path, const std::string& initfunc, std::string& error,
                               bool anywhere) {
  if (path.empty()) {
    error = "cannot load a module: no file name given";
    return false;
  }
  for (const std::string& why : {bounds::tooLong("the module path", path.c_str(), bounds::kMaxPathName),
                                 bounds::tooLong("the registration function", initfunc.c_str())}) {
    if (!why.empty()) {
      error = "cannot load a module: " + why;
      return false;
    }
  }
  std::string reason;
  if (faults::fire("load", reason)) {
    error = "cannot load " + path + ": " + reason;
    return false;
  }
  // A bare name is looked for in the load path, as a module (".so") first:
  // a program of the same name may stand beside it.
  std::vector<std::string> candidates;
  if (path.find('/') != std::string::npos) {
    candidates.push_back(path);
  } else {
    for (const std::string& dir : config.layer.load_path) {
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
  // Code runs as this program's user: only from the module directories,
  // wherever links and ".." lead.
  const std::string real = realPath(file);
  const std::vector<std::string> dirs = moduleDirectories();
  if (real.empty() || (!anywhere && std::find(dirs.begin(), dirs.end(), directoryOf(real)) == dirs.end())) {
    std::string listed;
    for (const std::string& dir : dirs) listed += (listed.empty() ? "" : ", ") + dir;
    error = "cannot load " + path + ": " + (real.empty() ? file : real) + " is outside the module directories (" +
            listed + "; see manager.modules.load_path)";
    return false;
  }
  // Nor from a file or folder another user could have put there or changed.
  if (const std::string why = sockets::untrusted(real); !why.empty()) {
    error = "cannot load " + path + ": " + why;
    return false;
  }
  void* handle = ::dlopen(real.c_str(), RTLD_NOW | RTLD_GLOBAL);
  if (handle == nullptr) {
    const char* why = ::dlerror();
    error = "cannot load " + real + ": " + (why != nullptr ? why : "dlopen failed");
    return false;
  }
  std::string symbol = initfunc.empty() ? moduleName(real) + "Init" : initfunc;
  ::dlerror();
  void* entry = ::dlsym(handle, symbol.c_str());
  if (entry == nullptr) {
    error = "cannot load " + real + ": it has no registration function " + symbol + " (an extern \"C\" void " + symbol +
            "(RTC::Manager*))";
    ::dlclose(handle);
    return false;
  }
  if (const std::string why = notOwnFunction(handle, entry, symbol); !why.empty()) {
    error = "cannot load " + real + ": " + why + "; name a registration function of the module's own";
    ::dlclose(handle);
    return false;
  }
  auto init = reinterpret_cast<ModuleInitProc>(entry);
  init(&self);
  {
    std::lock_guard<std::mutex> lock(mutex);
    modules.push_back(real);
  }
  RTC_LOG(Info, "loaded %s (%s)", real.c_str(), symbol.c_str());
  return true;
}

}  // namespace RTC
