// omniORB's SSL transport, loaded only when the configuration names its
// files: the broker's options for it, and the environment that makes a
// program that does not link it (omniNames) serve over it.
#ifndef RTC_DETAIL_TRANSPORT_H
#define RTC_DETAIL_TRANSPORT_H

#include <rtc/Config.h>

#include <string>
#include <utility>
#include <vector>

namespace RTC {
namespace transport {

// The library of the transport, as the dynamic loader finds it.
extern const char* const kSslLibrary;

// The transport's settings as omniORB names them ("sslCAFile", ...), with
// mutual authentication: a peer without a certificate of the authority is
// refused. The key's password is read from its file. False with a message.
bool sslParameters(const config::SslFiles& ssl, std::vector<std::pair<std::string, std::string>>& out,
                   std::string& error);

// When ssl is used: loads the transport into this process and appends its
// -ORB options to orb_args; nothing otherwise. Before ORB_init. False with a
// message.
bool prepare(const config::SslFiles& ssl, std::vector<std::string>& orb_args, std::string& error);

// When ssl is used: NAME=VALUE words for a program started with the
// transport preloaded and its settings in the environment (which, unlike
// the command line, only the user can read). Empty otherwise.
bool environment(const config::SslFiles& ssl, std::vector<std::string>& out, std::string& error);

}  // namespace transport
}  // namespace RTC

#endif
