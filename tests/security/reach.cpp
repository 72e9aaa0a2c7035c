// reach REFERENCE: one call on an object (its _non_existent), as any
// program of any user on the host could make it. Exit code 0 and
// "reached" when the object answered; 1 and what the broker raised when
// the call did not get through; 2 for a bad command line.
#include <omniORB4/CORBA.h>

#include <cstdio>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: reach IOR-or-corbaloc\n");
    return 2;
  }
  try {
    int orb_argc = 1;
    CORBA::ORB_var orb = CORBA::ORB_init(orb_argc, argv);
    omniORB::setClientConnectTimeout(2000);
    omniORB::setClientCallTimeout(3000);
    CORBA::Object_var object = orb->string_to_object(argv[1]);
    object->_non_existent();
    std::printf("reached\n");
    orb->destroy();
    return 0;
  } catch (const CORBA::Exception& e) {
    std::printf("not reached: %s\n", e._name());
    return 1;
  }
}
