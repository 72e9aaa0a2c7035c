// rmc-relayout: reads RMC sentences of any common layout and writes them in
// the fixed layout the decoder reads.
#include "cmdline.h"
#include "nmea/output.h"
#include "nmea/relayout.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Printed through cmdline::finish when the command line asks for help. The exit statuses named at
// its end come from two places: 0 and 1 are returned by main, 2 comes back from cmdline::finish.
const char usage[] =
    "Usage: rmc-relayout [--strict] [-o FILE] [FILE...]\n"
    "\n"
    "Reads NMEA RMC sentences in any common layout from the FILEs (or standard\n"
    "input when there are none, or for \"-\") and writes each one again in the\n"
    "fixed layout that GPS and Fixreplay read by column:\n"
    "\n"
    "  $GPRMC,hhmmss.ss,A,ddmm.mmmmm,N,dddmm.mmmmm,E,s.ss,ddd.dd,ddmmyy,...*hh CR LF\n"
    "\n"
    "Fields are found by their commas. The checksum is checked when there is one\n"
    "and always written anew. The time is cut to hundredths of a second;\n"
    "positions, speed and course are rounded half up (an empty speed or course\n"
    "reads as 0). The speed takes exactly four characters, with as many decimals\n"
    "as fit: 0.50, 12.3, 123. or 1234 knots. The talker (GP, GN, ...), the\n"
    "hemispheres, the date and the fields after it are kept. Anything before the\n"
    "last '$' of a line is taken for line noise. Empty lines and lines starting\n"
    "with '#' are ignored. Every line written ends with CR LF.\n"
    "\n"
    "Sentences of other types (GGA, GSV, ...) are skipped, and RMC sentences\n"
    "with status V and no position are dropped. So is every line that cannot be\n"
    "read; each of those gets a note on standard error naming the line and the\n"
    "fault. The counts of all of them are reported on standard error at the end.\n"
    "\n"
    "GPS and Fixreplay do not read the hemisphere letters at the fixed columns:\n"
    "they take every position for north and east. Each line south (S) or west\n"
    "(W) is converted all the same, with a warning on standard error; replay\n"
    "such a recording as it is with the key rmc.layout set to fields (navsys up\n"
    "--nmea-fields) instead.\n"
    "\n"
    "Options:\n"
    "  -o, --output FILE  write to FILE instead of standard output; FILE appears\n"
    "                     only when the conversion succeeded\n"
    "      --strict       fail (exit 1, no output FILE) when any line is dropped\n"
    "                     or lies south or west\n"
    "  -h, --help         show this help\n"
    "  --version          show the version\n"
    "\n"
    "Exit status: 0 on success, 1 when an input cannot be read, the output cannot\n"
    "be written or --strict finds a dropped line or one south or west, 2 for a\n"
    "wrong command line.\n";

// What the command line asked for, filled in by parse and only read afterwards.
struct options {
  std::string output;
  bool strict = false;
  std::vector<std::string> inputs;
};

// Fills o through the table's callbacks, which refer to its fields, so o has to stay alive while
// cmdline::parse runs. The result says whether to go on: main converts only on Outcome::run.
cmdline::Result parse(int argc, char** argv, options& o) {
  using cmdline::Value;
  cmdline::Table table;
  table.gnu = true;
  table.options = {
      {{"-o", "--output"}, Value::required, cmdline::text(o.output)},
      {{"--strict"}, Value::none, cmdline::flag(o.strict)},
      {{"-h", "--help"}, Value::none, nullptr, cmdline::Outcome::help},
      {{"--version"}, Value::none, nullptr, cmdline::Outcome::version},
  };
  // Every word that is no option is an input, kept in the order given, since the output follows
  // that order.
  table.word = [&](const std::string& word) { o.inputs.push_back(word); };
  const cmdline::Result result = cmdline::parse(table, argc, argv);
  // With no input named, standard input is read under the same name "-" that a user can give, so
  // convert needs no case of its own for it.
  if (o.inputs.empty()) o.inputs.emplace_back("-");
  return result;
}

// Converts one input; false when it cannot be read.
bool convert(const std::string& name, nmea::output& out, nmea::RelayoutTally& tally) {
  bool is_stdin = name == "-";
  const char* shown = is_stdin ? "standard input" : name.c_str();
  std::FILE* in = is_stdin ? stdin : std::fopen(name.c_str(), "rb");
  // errno is read right after the failed fopen, before another call can change it.
  if (!in) {
    std::fprintf(stderr, "rmc-relayout: cannot open %s: %s\n", shown, std::strerror(errno));
    return false;
  }
  // getline allocates this buffer and enlarges it as needed. It is used again for each line and
  // freed once after the loop.
  char* buffer = nullptr;
  size_t capacity = 0;
  // Counts every line read, also the skipped and ignored ones, so a note gives the line's place in
  // its own input. It starts again at 1 for the next one.
  long number = 0;
  ssize_t length;
  bool written = true;
  // written is tested first, so a failed write ends the loop without taking another line from the
  // input.
  while (written && (length = ::getline(&buffer, &capacity, in)) >= 0) {
    ++number;
    std::string why, warning;
    // The view is built with the length from getline, so a zero byte inside a line does not cut it
    // short. It still holds the line's newline.
    auto line = nmea::relayout(std::string_view(buffer, length), tally, &why, &warning);
    // There are three results: a converted line, a reason for dropping it, or neither, when the
    // line is passed over without a note.
    if (line)
      written = out.write(*line);
    else if (!why.empty())
      std::fprintf(stderr, "rmc-relayout: %s:%ld: dropped: %s\n", shown, number, why.c_str());
    if (!warning.empty()) std::fprintf(stderr, "rmc-relayout: %s:%ld: warning: %s\n", shown, number, warning.c_str());
  }
  // Saved at once, because the calls below may change errno. It means something only if ferror
  // confirms a read error; at a plain end of input it is ignored.
  int error = errno;
  bool read_error = std::ferror(in);
  if (read_error) std::fprintf(stderr, "rmc-relayout: cannot read %s: %s\n", shown, std::strerror(error));
  std::free(buffer);
  if (!is_stdin) std::fclose(in);
  // A failed write also gives false but prints nothing here; main reports it from out.error().
  return written && !read_error;
}

}  // namespace

int main(int argc, char** argv) {
  options o;
  const cmdline::Result read = parse(argc, argv, o);
  if (read.outcome != cmdline::Outcome::run) return cmdline::finish(read, "rmc-relayout", usage);
  // The output is set up before any input is read, so a FILE that cannot be created fails at once.
  nmea::output out(o.output);
  if (!out.error().empty()) {
    std::fprintf(stderr, "rmc-relayout: %s\n", out.error().c_str());
    return 1;
  }
  nmea::RelayoutTally tally;
  bool ok = true;
  for (const auto& name : o.inputs) {
    // The first input that fails ends the run; those after it are not opened.
    if (!convert(name, out, tally)) {
      ok = false;
      break;
    }
  }
  // Tested ahead of the summary, so a failed write is reported by its own message and without
  // counts.
  if (!out.error().empty()) {
    std::fprintf(stderr, "rmc-relayout: %s\n", out.error().c_str());
    return 1;
  }
  std::fprintf(stderr, "rmc-relayout: %s\n", tally.summary().c_str());
  if (!ok) return 1;
  // Sentences of other types do not count as dropped: the tests' recording has one GGA, one V
  // without a position and one bad checksum, and gives 2 here.
  if (o.strict && tally.dropped() > 0) {
    std::fprintf(stderr, "rmc-relayout: %ld lines dropped (--strict)\n", tally.dropped());
    return 1;
  }
  if (o.strict && tally.south_west > 0) {
    std::fprintf(stderr,
                 "rmc-relayout: %ld lines south or west, which the fixed layout reads as north and east (--strict)\n",
                 tally.south_west);
    return 1;
  }
  // Each failing return above leaves without commit, which is what keeps FILE from appearing after
  // a failure. Any new check that may fail the run belongs before this call.
  if (!out.commit()) {
    std::fprintf(stderr, "rmc-relayout: %s\n", out.error().c_str());
    return 1;
  }
  return 0;
}
