/*
 * Takes the components in the system's order, finds the last answered properties of each one's
 * instance, and makes the note from the first that names a source; a missing state is left out.
 */
#include "receiver_note.h"

namespace navsys {

std::string receiverNote(const Run& run, const Answers& answers) {
  for (const Component& c : run.system.components) {
    const auto properties = answers.properties.find(run.instanceOf(c.type));
    if (properties == answers.properties.end()) continue;
    std::string source, state;
    for (const auto& [name, value] : properties->second) {
      if (name == "receiver.source") source = value;
      if (name == "receiver.state") state = value;
    }
    if (!source.empty()) return "receiver " + source + (state.empty() ? "" : " " + state);
  }
  return {};
}

}  // namespace navsys
