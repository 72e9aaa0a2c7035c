// iceoryx as Debian ships it (packages iceoryx and libiceoryx-posh-dev,
// installed by bench/setup), measured through the bench's peer program
// bench_iox_peer (bench/peers): a publisher and WaitSet subscribers, each a
// process of its own, under a RouDi daemon the bench starts and ends.
#ifndef BENCH_IOX_H
#define BENCH_IOX_H

#include "figures.h"

#include "support/process.h"
#include "support/sandbox.h"

#include <memory>
#include <string>
#include <vector>

namespace bench {

// The peer program, or empty with the reason why there is none.
std::string findIoxPeer(std::string& why);

// Starts iox-roudi in the sandbox; null, with the reason, when it is not
// installed, does not start, or another RouDi runs on this machine.
std::unique_ptr<support::Process> startRoudi(support::Sandbox& box, std::string& why);

// One round, as figures (see figures.h): one hop at 1 kHz, ping-pong,
// throughput 1->1 and the publisher's CPU for 1, 4 and 16 subscribers.
// Empty, with the reason in `why`, when a part fails.
std::vector<Figure> ioxRound(support::Sandbox& box, const std::string& peer, std::string& why);

}  // namespace bench

#endif
