// Names in a naming service as tests write them: the parts from the root
// down between slashes, each "id.kind" (or "id" with no kind), e.g.
// "vm.host_cxt/Testcomp0.rtc".
#ifndef SUPPORT_NAMING_PATH_H
#define SUPPORT_NAMING_PATH_H

#include <omniORB4/Naming.hh>

#include <string>

namespace support {

CosNaming::Name namingPath(const std::string& path);
std::string pathText(const CosNaming::Name& name);

}  // namespace support

#endif
