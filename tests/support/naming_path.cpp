/*
 * Turns a naming-service name into text and back, with "/" between components and "." between id
 * and kind, and no escaping of either.
 */
#include "support/naming_path.h"

namespace support {

std::string pathText(const CosNaming::Name& name) {
  std::string out;
  for (CORBA::ULong i = 0; i < name.length(); ++i) {
    if (i) out += "/";
    out += name[i].id.in();
    if (*name[i].kind.in()) out += std::string(".") + name[i].kind.in();
  }
  return out;
}

CosNaming::Name namingPath(const std::string& path) {
  CosNaming::Name name;
  std::size_t start = 0;
  // With <=, an empty path or one ending in "/" still gives a last, empty component.
  while (start <= path.size()) {
    const auto slash = path.find('/', start);
    const std::string part = path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    // The last dot divides: "a.b.rtc" has id "a.b" and kind "rtc". Without a dot the whole part is
    // the id and the kind is empty.
    const auto dot = part.rfind('.');
    name.length(name.length() + 1);
    name[name.length() - 1].id = CORBA::string_dup(part.substr(0, dot).c_str());
    name[name.length() - 1].kind = CORBA::string_dup(dot == std::string::npos ? "" : part.substr(dot + 1).c_str());
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  return name;
}

}  // namespace support
