// A network receiver's state on the status line, as GPS's status tells it
// (receiver.source, receiver.state).
#ifndef NAVSYS_RECEIVER_NOTE_H
#define NAVSYS_RECEIVER_NOTE_H

#include "remote_watch.h"
#include "run.h"

#include <string>

namespace navsys {

// "receiver gpsd://127.0.0.1:2947 gone, trying again in 2 s"; "" when the
// run's components name no network source.
std::string receiverNote(const Run& run, const Answers& answers);

}  // namespace navsys

#endif
