// The file of rtc-ctl record, read by rtc-ctl play. Lines of text:
//
//   rtc-record 1                                  format and version
//   port Fixreplay0:out IDL:gpsdata:1.0 Waycalc0:in Trackscribe0:in
//   0.000000 Fixreplay0:out IDL:gpsdata:1.0 {"tm":{"sec":0,"nsec":0},"data":{...}}
//
// A "port" line names a recorded port, its records' repository id, and the
// in-ports play writes them into: for an out-port the in-ports it was
// connected to when the recording began, for an in-port itself. Then one
// line per record in arrival order: seconds since the recording began, the
// port, the repository id, and the record as one line of JSON (see
// record_json.h). Lines starting with '#' are comments.
#ifndef RTC_CTL_RECORDING_H
#define RTC_CTL_RECORDING_H

#include "record_json.h"

#include <iosfwd>
#include <stdexcept>
#include <string>
#include <vector>

namespace rtc_ctl {

struct RecordedPort {
  std::string name;     // as given to record: "Fixreplay0:out"
  std::string type_id;  // "IDL:gpsdata:1.0"
  std::vector<std::string> targets;
};

struct RecordedLine {
  double offset = 0;     // seconds since the recording began
  std::size_t port = 0;  // index into Recording::ports
  Json record;
  int line = 0;  // in the file, for messages
};

struct Recording {
  std::vector<RecordedPort> ports;
  std::vector<RecordedLine> records;
};

// A file that is not a recording, or a line that cannot be read; what()
// names the file and line.
class RecordingError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

std::string recordingHeader(const std::vector<RecordedPort>& ports);
std::string recordingLine(double offset, const RecordedPort& port, const Json& record);

Recording readRecording(std::istream& in, const std::string& file);

// What rtc-ctl info tells of a recording: its records, their span and
// rate, then each port with its type, records and where play writes them.
std::string recordingSummary(const Recording& recording, const std::string& file);

}  // namespace rtc_ctl

#endif
