// Loading omniORB's SSL transport on request.
#include <rtc/detail/transport.h>

#include <dlfcn.h>

#include <fstream>
#include <sstream>

namespace RTC {
namespace transport {

// Turns the SSL settings into omniORB parameters, given either as broker arguments for this
// process or as environment entries for a program started with them. Both ways take their list
// from sslParameters and add nothing when SSL is not used. prepare must run before ORB_init, which
// reads the arguments it appends.
const char* const kSslLibrary = "libomnisslTP4.so.2";

bool sslParameters(const config::SslFiles& ssl, std::vector<std::pair<std::string, std::string>>& out,
                   std::string& error) {
  std::ifstream in(ssl.key_password_file);
  std::string password;
  // Only the first line counts, without its line break; a missing file or an empty first line
  // fails here.
  if (!in || !std::getline(in, password) || password.empty()) {
    error = "cannot read the key's password from " + ssl.key_password_file + " (corba.ssl.key_password_file)";
    return false;
  }
  out = {{"sslCAFile", ssl.ca_file},
         {"sslKeyFile", ssl.key_file},
         {"sslKeyPassword", password},
         {"sslVerifyMode", "peer,fail"}};
  return true;
}

bool prepare(const config::SslFiles& ssl, std::vector<std::string>& orb_args, std::string& error) {
  if (!ssl.used()) return true;
  std::vector<std::pair<std::string, std::string>> parameters;
  if (!sslParameters(ssl, parameters, error)) return false;
  // Loaded for good: its transport registers itself with omniORB as it loads.
  if (dlopen(kSslLibrary, RTLD_NOW | RTLD_GLOBAL) == nullptr) {
    const char* why = dlerror();
    error = std::string("cannot load omniORB's SSL transport ") + kSslLibrary + ": " + (why ? why : "?") +
            " (Debian package libomniorb4-2)";
    return false;
  }
  // The entry sslCAFile becomes two arguments, -ORBsslCAFile and the path. They are added only
  // after the library has loaded, so a failure leaves orb_args as it was.
  for (const auto& parameter : parameters) {
    orb_args.push_back("-ORB" + parameter.first);
    orb_args.push_back(parameter.second);
  }
  return true;
}

bool environment(const config::SslFiles& ssl, std::vector<std::string>& out, std::string& error) {
  out.clear();
  if (!ssl.used()) return true;
  std::vector<std::pair<std::string, std::string>> parameters;
  if (!sslParameters(ssl, parameters, error)) return false;
  // Does for the started program what dlopen does in prepare.
  out.push_back(std::string("LD_PRELOAD=") + kSslLibrary);
  for (const auto& parameter : parameters) out.push_back("ORB" + parameter.first + "=" + parameter.second);
  return true;
}

}  // namespace transport
}  // namespace RTC
