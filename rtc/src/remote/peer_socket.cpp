/*
 * Searches an object reference's IIOP profiles for omniORB's Unix transport component and returns
 * the socket path held in the first one, or an empty string.
 */
#include "remote/peer_socket.h"

#include <omniORB4/IIOP.h>
#include <omniORB4/omniIOR.h>
#include <omniORB4/omniObjRef.h>

namespace RTC {

std::string unixSocketOf(CORBA::Object_ptr object) {
  if (CORBA::is_nil(object) || object->_PR_getobj() == nullptr) return "";
  omniIOR* ior = object->_PR_getobj()->_getIOR();
  std::string path;
  try {
    const IOP::TaggedProfileList& profiles = ior->iopProfiles();
    for (CORBA::ULong p = 0; p < profiles.length() && path.empty(); ++p) {
      if (profiles[p].tag != IOP::TAG_INTERNET_IOP) continue;
      IIOP::ProfileBody body;
      IIOP::unmarshalProfile(profiles[p], body);
      for (CORBA::ULong c = 0; c < body.components.length() && path.empty(); ++c) {
        const IOP::TaggedComponent& component = body.components[c];
        if (component.tag != IOP::TAG_OMNIORB_UNIX_TRANS) continue;
        // The host's name, then the socket's path.
        cdrEncapsulationStream stream(component.component_data.get_buffer(), component.component_data.length(), 1);
        // The strings can only be read in order, so the host is unmarshalled, though unused, to
        // get to the path.
        CORBA::String_var host = stream.unmarshalRawString();
        CORBA::String_var file = stream.unmarshalRawString();
        path = file.in();
      }
    }
  } catch (const CORBA::SystemException&) {
    path.clear();  // a profile we cannot read: no socket to look at
  }
  // Gives back the reference _getIOR() took; system exceptions are caught above, so a malformed
  // profile still gets here.
  ior->release();
  return path;
}

}  // namespace RTC
