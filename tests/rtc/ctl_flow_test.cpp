// rtc-ctl in the data flow of running components: print, inject, record
// and play, each joined through a proper connector that it ends again.
#include "layer_fixture.h"

#include <nlohmann/json.hpp>

#include <signal.h>
#include <sys/stat.h>

#include <fstream>
#include <regex>
#include <sstream>

using namespace layer_testing;
using namespace std::chrono_literals;

namespace {

// An empty part is found in whatever text, so table rows that expect no message at all can give ""
// and still go through the same check.
bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Newlines are dropped, and a last line without one still counts. Text that ends in a newline
// gives no extra empty line, so three printed lines are three entries.
std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// A file that cannot be opened reads as an empty string, so a test may poll a recording before
// rtc-ctl has made it and simply sees no records yet.
std::string readFile(const std::string& path) {
  std::ifstream in(path);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Record lines of a recording: those that start with a time offset.
std::size_t recordsIn(const std::string& path) {
  // The format line and the port lines begin with a letter and so stay out of the count. A file of
  // one format line, two port lines and six records gives 6.
  std::size_t n = 0;
  for (const auto& line : linesOf(readFile(path))) n += !line.empty() && std::isdigit(line[0]) ? 1 : 0;
  return n;
}

// Ports are named by their index in the profile. On Peer0, 2 is the out-port and 3 is target.
// Testcomp0 has two in-ports that are both called "in", 0 taking TimedLong and 1 targetdata, so
// commands have to say #0 or #1 to tell them apart. Tests usually start rtc-ctl, wait for its
// connector, send numbers to a component, and then compare output, counters and connection counts.
class CtlFlowTest : public LayerTest {
 protected:
  // Gets the profile anew on each call, which is what lets waitConnections poll it. An index the
  // component does not have throws from at() and does not read past the end.
  std::size_t connections(const std::string& instance, unsigned index) {
    return client.profile(instance).ports.at(index).connections.size();
  }
  // Call this between starting rtc-ctl and sending: a record written before the connector is there
  // would be missed, and the exact outputs start at data=1. The count must match exactly, so a
  // connector left over from an earlier step shows up as a timeout. A failed ASSERT here leaves
  // this helper only; the calling test carries on.
  void waitConnections(const std::string& instance, unsigned index, std::size_t n) {
    ASSERT_TRUE(support::waitUntil([&] { return connections(instance, index) == n; }, 10s))
        << instance << " #" << index << " has " << connections(instance, index) << " connections, not " << n;
  }
  // A counter of a port ("received", "unknown").
  std::string counter(const std::string& instance, unsigned index, const std::string& which = "received") {
    // The profile needs a name of its own: looping straight over a member reached through the
    // temporary would leave the loop with a destroyed object.
    const auto info = client.profile(instance);
    for (const auto& [name, value] : info.ports.at(index).counters)
      if (name == which) return value;
    // A word and not "0", so that a counter the port does not list cannot pass for one that is
    // still zero.
    return "none";
  }
};

}  // namespace

// Covers the three ways print ends or fails: by its own count, by Ctrl-C, and by finding nothing
// to read. After each ending the connection counts are read without waiting, so print has to take
// its connector away before it exits.
TEST_F(CtlFlowTest, PrintShowsRecordsByFieldAndEndsItsConnection) {
  auto t = testcomp("Testcomp0");
  auto p = peer("Peer0");
  ctlOk({"activate", "Testcomp0", "Peer0"});

  // An out-port, three records, then it ends by itself.
  auto three = box.start(BIN_rtc_ctl, {"print", "Peer0:out", "-n", "3"});
  waitConnections("Peer0", 2, 1);
  // A positive number n makes Peer0 write 1 to n on its out-port. Five are sent against -n 3, so
  // the exact output below also shows that records 4 and 5 are not printed.
  send("Peer0", 0, 5);
  ASSERT_EQ(three.waitForExit(10s), 0) << three.describe();
  EXPECT_EQ(three.output(), "TimedLong data=1\nTimedLong data=2\nTimedLong data=3\n");
  EXPECT_EQ(connections("Peer0", 2), 0u);

  // JSON: every member, one object a line.
  auto json = box.start(BIN_rtc_ctl, {"print", "Peer0:target", "--json", "-n", "2"});
  waitConnections("Peer0", 3, 1);
  // A negative number makes Peer0 write one target record instead, with north and east both set to
  // the number without its sign: -4 gives 4 and 4.
  send("Peer0", 0, -4);
  // Peer0 has dealt with -4 before -6 goes out. The loop below tells the records apart by their
  // position, so their order must be certain.
  ASSERT_TRUE(p.waitForOutput("Peer0 sent target 4\n")) << p.describe();
  send("Peer0", 0, -6);
  ASSERT_EQ(json.waitForExit(10s), 0) << json.describe();
  const auto lines = linesOf(json.output());
  ASSERT_EQ(lines.size(), 2u) << json.output();
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // With false as the last argument a parse error gives a discarded value and no exception. That
    // value is not an object, so the next check fails and shows the line.
    const auto record = nlohmann::json::parse(lines[i], nullptr, false);
    ASSERT_TRUE(record.is_object()) << lines[i];
    EXPECT_TRUE(record["tm"]["sec"].is_number()) << lines[i];
    EXPECT_EQ(record["data"]["north"], i == 0 ? 4.0 : 6.0) << lines[i];
    EXPECT_EQ(record["data"]["east"], i == 0 ? 4.0 : 6.0) << lines[i];
  }
  EXPECT_EQ(connections("Peer0", 3), 0u);

  // An in-port: what its peer writes, until Ctrl-C; the peer's own
  // connection to it stays.
  ctlOk({"connect", "Peer0:out", "Testcomp0:#0"});
  auto until = box.start(BIN_rtc_ctl, {"print", "Testcomp0:#0"});
  // Print reads an in-port by joining the out-port that feeds it: Peer0's out-port goes from one
  // connection to two, Testcomp0's and print's.
  waitConnections("Peer0", 2, 2);
  send("Peer0", 0, 2);
  // Wait for the second record before the signal, or Ctrl-C could come before both lines are out
  // and the exact comparison would fail.
  ASSERT_TRUE(until.waitForOutput("TimedLong data=2\n")) << until.describe();
  until.signal(SIGINT);
  ASSERT_EQ(until.waitForExit(10s), 0) << until.describe();
  EXPECT_EQ(until.output(), "TimedLong data=1\nTimedLong data=2\n");
  // One connection stays on both sides: print took away its own and left the one that connect had
  // made.
  EXPECT_EQ(connections("Peer0", 2), 1u);
  EXPECT_EQ(connections("Testcomp0", 0), 1u);

  // Nothing to read from: an in-port without connections.
  auto none = ctl({"print", "Testcomp0:#1"});
  EXPECT_EQ(none.code, 1);
  EXPECT_TRUE(has(none.err, "Testcomp0:in has no connections")) << none.err;
}

// One good record by short name, one by a mix of short name and path, then a table of refusals.
// The counters at the end prove that the refusals wrote nothing.
TEST_F(CtlFlowTest, InjectWritesOneRecordAndListsTheFieldsOnABadOne) {
  auto t = testcomp("Testcomp0");
  ctlOk({"activate", "Testcomp0"});
  // The port is given as #0 but answered by its name, so the reply shows which port the index was
  // resolved to.
  EXPECT_EQ(ctlOk({"inject", "Testcomp0:#0", "data=42"}), "Testcomp0:in <- TimedLong data=42\n");
  EXPECT_TRUE(t.waitForOutput("Testcomp0 got 42\n")) << t.describe();
  // The space after the 1 keeps 10 or 12 from matching. The second cat runs only if the check
  // fails, since gtest evaluates the streamed message only then.
  EXPECT_TRUE(has(ctlOk({"cat", "Testcomp0"}), "received 1 ")) << ctlOk({"cat", "Testcomp0"});
  ctlOk({"inject", "Testcomp0:#1", "north=1.5", "data.east=-2"});
  EXPECT_TRUE(t.waitForOutput("Testcomp0 target 1.500000 -2.000000\n")) << t.describe();

  // Exit code 2 stands for something wrong in the command's own words, such as a field, a value or
  // a missing port; 1 for a port that exists but cannot be written to. 9999999999 is refused
  // because a CORBA long has 32 bits and ends at 2147483647.
  struct Row {
    const char* legend;
    std::vector<std::string> args;
    int code;
    std::vector<std::string> err_has;
  } rows[] = {
      {"unknown field",
       {"Testcomp0:#1", "bogus=1"},
       2,
       {"no field named bogus", "the fields of Testcomp0:in (targetdata): tm.sec (unsigned long)",
        "north (double), east (double)"}},
      {"bad value", {"Testcomp0:#1", "north=1", "east=2x"}, 2, {"bad value '2x' of east (double)", "north (double)"}},
      {"no value", {"Testcomp0:#0", "data"}, 2, {"'data' is not FIELD=VALUE", "data (long)"}},
      {"out of range", {"Testcomp0:#0", "data=9999999999"}, 2, {"fits long"}},
      {"an out-port", {"Testcomp0:out", "data=1"}, 1, {"Testcomp0:out is an out-port"}},
      {"no port", {}, 2, {"inject takes an in-port"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.legend);
    // The row holds what follows the command word, so the "no port" row runs a bare inject.
    std::vector<std::string> args{"inject"};
    args.insert(args.end(), row.args.begin(), row.args.end());
    auto r = ctl(args);
    EXPECT_EQ(r.code, row.code) << r.err;
    for (const auto& part : row.err_has) EXPECT_TRUE(has(r.err, part)) << r.err;
  }
  // Nothing more arrived, and no connector is left behind.
  EXPECT_EQ(counter("Testcomp0", 0), "1");
  // Written under a connector the port holds, never as a stranger's put.
  EXPECT_EQ(counter("Testcomp0", 0, "unknown"), "0");
  // The loop after this covers ports 0 to 2, the out-port included, since one row named it as a
  // target.
  EXPECT_EQ(counter("Testcomp0", 1, "unknown"), "0");
  for (unsigned i = 0; i < 3; ++i) EXPECT_EQ(connections("Testcomp0", i), 0u) << i;
}

// Live records go to a file and are then played back into the same component. The counters link
// the two halves: five TimedLong arrive live and five more from the file, so port 0 goes from 5 to
// 10.
TEST_F(CtlFlowTest, RecordThenPlayGivesTheSameRecordsInOrder) {
  auto t = testcomp("Testcomp0");
  auto p = peer("Peer0");
  ctlOk({"activate", "Testcomp0", "Peer0"});
  // This has to come before record starts: the recording's port line names the in-ports connected
  // at that time, and play later uses them as the default place to write. Peer0:target is left
  // unconnected on purpose, so its port line ends after the type.
  ctlOk({"connect", "Peer0:out", "Testcomp0:#0"});
  const std::string file = box.file("flow.rec");

  auto rec = box.start(BIN_rtc_ctl, {"record", "Peer0:out", "Peer0:target", "-o", file});
  // Two on the out-port, for Testcomp0 and the recorder; one on target, for the recorder alone.
  waitConnections("Peer0", 2, 2);
  waitConnections("Peer0", 3, 1);
  send("Peer0", 0, 3);
  // Waiting for the file to reach 3, then 4, then 6 records before going on fixes the order across
  // the two ports. Sent without a pause, the target record could land anywhere among the others.
  ASSERT_TRUE(support::waitUntil([&] { return recordsIn(file) == 3; }, 10s)) << readFile(file);
  send("Peer0", 0, -4);
  ASSERT_TRUE(support::waitUntil([&] { return recordsIn(file) == 4; }, 10s)) << readFile(file);
  send("Peer0", 0, 2);
  ASSERT_TRUE(support::waitUntil([&] { return recordsIn(file) == 6; }, 10s)) << readFile(file);
  // SIGTERM is a normal end for record: exit code 0 and the closing line with its count, as the
  // next two checks expect.
  rec.signal(SIGTERM);
  ASSERT_EQ(rec.waitForExit(10s), 0) << rec.describe();
  EXPECT_EQ(rec.output(), "recorded 6 records into " + file + "\n");
  EXPECT_EQ(connections("Peer0", 2), 1u);
  EXPECT_EQ(connections("Peer0", 3), 0u);
  struct stat st {};
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  // The mask drops the file type bits that st_mode also carries. What remains must be read and
  // write for the owner and nothing for others.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  const auto lines = linesOf(readFile(file));
  // One format line, two port lines and six records. Records therefore start at index 3, and the
  // target, which came after the burst of three, is at index 6.
  ASSERT_EQ(lines.size(), 9u);
  EXPECT_EQ(lines[0], "rtc-record 1");
  EXPECT_EQ(lines[1], "port Peer0:out IDL:RTC/TimedLong:1.0 Testcomp0:#0");
  EXPECT_EQ(lines[2], "port Peer0:target IDL:targetdata:1.0");
  EXPECT_TRUE(has(lines[6], " Peer0:target IDL:targetdata:1.0 {\"tm\":")) << lines[6];

  // The records in arrival order: the burst of three, the target, two more.
  std::vector<std::string> data;
  for (std::size_t i = 3; i < lines.size(); ++i) {
    // The JSON is the last part of the line and starts at its first brace. ordered_json keeps the
    // members as written; the default json type sorts its keys and would dump east before north,
    // which the comparison below would not match.
    const auto record = nlohmann::ordered_json::parse(lines[i].substr(lines[i].find('{')), nullptr, false);
    data.push_back(record["data"].dump());
  }
  EXPECT_EQ(data, (std::vector<std::string>{"1", "2", "3", R"({"north":4.0,"east":4.0})", "1", "2"}));

  // The out-port's records into the in-port it fed; the target's, which
  // fed none, where --into says. Each in-port counts what it took (the
  // component reads only the newest of a burst).
  ASSERT_TRUE(t.waitForOutput("Testcomp0 got 2\n"));
  // 3 from the first burst and 2 from the last. The counter is used because lines of output would
  // miss records that were overtaken within a burst.
  EXPECT_EQ(counter("Testcomp0", 0), "5");
  auto play = ctl({"play", file, "--into", "Peer0:target=Testcomp0:#1"});
  ASSERT_EQ(play.code, 0) << play.err;
  EXPECT_EQ(play.out, "played 6 records of " + file + "\n");
  EXPECT_TRUE(t.waitForOutput("Testcomp0 target 4.000000 4.000000\n")) << t.describe();
  EXPECT_EQ(counter("Testcomp0", 0), "10");
  EXPECT_EQ(counter("Testcomp0", 1), "1");
  // The connection Peer0 already had to port 0 survives the play, while port 1, which only play
  // had joined, is back to none.
  EXPECT_EQ(connections("Testcomp0", 0), 1u);
  EXPECT_EQ(connections("Testcomp0", 1), 0u);
}

TEST_F(CtlFlowTest, PlayKeepsTheSpacingAndRefusesWhatDoesNotFit) {
  auto t = testcomp("Testcomp0");
  ctlOk({"activate", "Testcomp0"});
  // The temporary stream is closed at the end of its statement, so the text is fully on disk
  // before the path is handed to rtc-ctl.
  auto write = [&](const std::string& name, const std::string& text) {
    std::ofstream(box.file(name)) << text;
    return box.file(name);
  };
  const std::string port = "port Peer0:out IDL:RTC/TimedLong:1.0 Testcomp0:#0\n";
  const std::string spaced = write("spaced.rec", "rtc-record 1\n" + port +
                                                     "5.0 Peer0:out IDL:RTC/TimedLong:1.0 {\"data\":7}\n"
                                                     "6.0 Peer0:out IDL:RTC/TimedLong:1.0 {\"data\":8}\n"
                                                     "7.0 Peer0:out IDL:RTC/TimedLong:1.0 {\"data\":9}\n");
  // 2 s recorded, played twice as fast: a second at least, and not stalled;
  // half a second apart, each record is read by a cycle of its own.
  const auto start = std::chrono::steady_clock::now();
  auto r = ctl({"play", spaced, "--rate", "2"});
  // This includes the start and end of the rtc-ctl process, so the lower bound is tight to the
  // recording and the upper one is wide.
  const auto took = std::chrono::steady_clock::now() - start;
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_GE(took, 1s);
  EXPECT_LT(took, 10s);
  // Play can exit before the component's last cycle has read its record, so poll for the number of
  // lines first and compare the values after.
  EXPECT_TRUE(support::waitUntil([&] { return numbersGot(t, "Testcomp0").size() == 3; }, 10s)) << t.describe();
  EXPECT_EQ(numbersGot(t, "Testcomp0"), (std::vector<long>{7, 8, 9}));

  struct Row {
    const char* legend;
    std::vector<std::string> args;
    int code;
    std::string says;
  } rows[] = {
      {"no such file", {"play", box.file("none.rec")}, 1, "cannot read " + box.file("none.rec")},
      {"not a recording", {"play", write("other.rec", "hello\n")}, 1, "other.rec:1: not a recording"},
      {"--into an unknown recorded port",
       {"play", spaced, "--into", "X:out=Testcomp0:#0"},
       2,
       "has no recorded port X:out"},
      {"into an out-port", {"play", spaced, "--into", "Peer0:out=Testcomp0:out"}, 1, "Testcomp0:out is an out-port"},
      {"into an in-port of another type",
       {"play", spaced, "--into", "Peer0:out=Testcomp0:#1"},
       1,
       "Testcomp0:in takes IDL:targetdata:1.0, not IDL:RTC/TimedLong:1.0"},
      {"a record that does not fit, written nowhere",
       {"play", write("bad.rec", "rtc-record 1\n" + port + "0 Peer0:out IDL:RTC/TimedLong:1.0 {\"data\":1}\n" +
                                     "1 Peer0:out IDL:RTC/TimedLong:1.0 {\"speed\":1}\n")},
       1,
       "bad.rec:4: speed: no such member in TimedLong"},
      {"bad rate", {"play", spaced, "--rate", "0"}, 2, "--rate"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.legend);
    auto bad = ctl(row.args);
    EXPECT_EQ(bad.code, row.code) << bad.err;
    EXPECT_TRUE(has(bad.err, row.says)) << bad.err;
  }
  // Still the 3 from the spaced play. The first record of bad.rec was valid and would have made
  // this 4, so play has to check the whole file before it writes the first record.
  EXPECT_EQ(counter("Testcomp0", 0), "3");
  for (unsigned i = 0; i < 3; ++i) EXPECT_EQ(connections("Testcomp0", i), 0u) << i;
}

// The same two records are printed under four sets of options. Text lines get the time in front,
// as seconds or as UTC; JSON lines get it as a member called received.
TEST_F(CtlFlowTest, PrintTellsWhenEachRecordCame) {
  auto p = peer("Peer0");
  ctlOk({"activate", "Peer0"});
  // Both text patterns allow one digit of data, which is enough because the records sent are 1 and
  // 2. The time must have exactly six decimals.
  const std::regex seconds(R"(\d+\.\d{6} TimedLong data=\d)");
  const std::regex utc(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{6}Z TimedLong data=\d)");
  const std::regex received(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{6}Z)");
  struct Row {
    std::vector<std::string> args;
    const std::regex* line;  // nothing: JSON
  } rows[] = {{{"-t"}, &seconds}, {{"--utc"}, &utc}, {{"--json"}, nullptr}, {{"--json", "-t"}, nullptr}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.args.front() + (row.args.size() > 1 ? " " + row.args.back() : ""));
    std::vector<std::string> args = {"print", "Peer0:out", "-n", "2"};
    args.insert(args.end(), row.args.begin(), row.args.end());
    auto print = box.start(BIN_rtc_ctl, args);
    // Waiting for exactly one connection also checks the round before: a connector its print had
    // left would make this two.
    waitConnections("Peer0", 2, 1);
    send("Peer0", 0, 2);
    ASSERT_EQ(print.waitForExit(10s), 0) << print.describe();
    const auto lines = linesOf(print.output());
    ASSERT_EQ(lines.size(), 2u) << print.output();
    for (const auto& line : lines) {
      if (row.line != nullptr) {
        // regex_match has to cover the whole line, so text before the time or after the value
        // fails too.
        EXPECT_TRUE(std::regex_match(line, *row.line)) << line;
        continue;
      }
      // The time it came beside the record's members; the record keeps its own.
      const auto record = nlohmann::ordered_json::parse(line, nullptr, false);
      ASSERT_TRUE(record.is_object()) << line;
      // The first key means something only because the line was parsed as ordered_json; sorted
      // keys would put data first.
      EXPECT_EQ(record.begin().key(), "received") << line;
      EXPECT_TRUE(std::regex_match(record["received"].get<std::string>(), received)) << line;
      EXPECT_TRUE(record["tm"]["sec"].is_number()) << line;
      EXPECT_TRUE(record["data"].is_number()) << line;
    }
  }
  // The two options ask for different forms of the same column, so the command is refused as badly
  // worded, with code 2.
  auto both = ctl({"print", "Peer0:out", "-t", "--utc"});
  EXPECT_EQ(both.code, 2);
  EXPECT_TRUE(has(both.err, "print takes -t or --utc, not both")) << both.err;
}

// Here -n counts lines of report and not records, so five records against -n 2 still end in two
// lines.
TEST_F(CtlFlowTest, HzTellsTheRateOverItsWindowUntilItsLinesOrTime) {
  auto p = peer("Peer0");
  ctlOk({"activate", "Peer0"});
  // A window of 60 s is far longer than the test, so records seen before the first line are still
  // inside it at the second.
  auto hz = box.start(BIN_rtc_ctl, {"hz", "Peer0:out", "--window", "60", "-n", "2"});
  waitConnections("Peer0", 2, 1);
  send("Peer0", 0, 5);
  ASSERT_TRUE(hz.waitForOutput("5 records in")) << hz.describe();
  ASSERT_EQ(hz.waitForExit(10s), 0) << hz.describe();
  const auto lines = linesOf(hz.output());
  ASSERT_EQ(lines.size(), 2u) << hz.output();
  // Only the last line is matched in full. The first may be written before the burst arrives and
  // then has no rate to tell.
  EXPECT_TRUE(std::regex_match(
      lines.back(),
      std::regex(R"([0-9.]+ Hz, gaps [0-9.]+ to [0-9.]+ s \(std dev [0-9.]+ s\), 5 records in [0-9.]+ s)")))
      << lines.back();
  EXPECT_EQ(connections("Peer0", 2), 0u);

  // A time limit ends it with nothing coming.
  auto limited = ctl({"hz", "Peer0:out", "--for", "1.5"});
  EXPECT_EQ(limited.code, 0) << limited.err;
  EXPECT_EQ(limited.out, "0 records in the last 1 s\n");
  auto bad = ctl({"hz", "Peer0:out", "--window", "0"});
  EXPECT_EQ(bad.code, 2);
  EXPECT_TRUE(has(bad.err, "--window")) << bad.err;
}

TEST_F(CtlFlowTest, InjectAtARateAndOnlyWithForceWithoutFieldsOrBeyondRange) {
  auto t = testcomp("Testcomp0");
  ctlOk({"activate", "Testcomp0"});
  // 50 a second puts 20 ms between records, so the five take about a tenth of a second. The first
  // line tells the rate and the last one the total.
  EXPECT_EQ(ctlOk({"inject", "Testcomp0:#0", "data=7", "--rate", "50", "-n", "5"}),
            "Testcomp0:in <- TimedLong data=7, 50 a second\nwrote 5 records into Testcomp0:in\n");
  // The counter rises for each record that arrives, while the component may read only the newest
  // of several, so its output lines could be fewer than five.
  EXPECT_TRUE(support::waitUntil([&] { return counter("Testcomp0", 0) == "5"; }, 10s)) << counter("Testcomp0", 0);

  // The last two rows repeat refused ones with --force and expect code 0. Their empty text matches
  // whatever was written to the error stream.
  struct Row {
    const char* legend;
    std::vector<std::string> args;
    int code;
    std::string says;
  } rows[] = {
      {"no field",
       {"inject", "Testcomp0:#0"},
       2,
       "inject names at least one FIELD=VALUE (--force writes a record of zeros)"},
      {"beyond a double",
       {"inject", "Testcomp0:#1", "north=inf"},
       2,
       "bad value 'inf' of north (double): out of its range"},
      {"-n without a rate", {"inject", "Testcomp0:#0", "data=1", "-n", "3"}, 2, "-n of inject goes with --rate HZ"},
      {"a rate of none", {"inject", "Testcomp0:#0", "data=1", "--rate", "0"}, 2, "--rate"},
      {"no field, forced", {"inject", "Testcomp0:#0", "--force"}, 0, ""},
      {"beyond a double, forced", {"inject", "Testcomp0:#1", "north=inf", "east=1", "--force"}, 0, ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.legend);
    auto r = ctl(row.args);
    EXPECT_EQ(r.code, row.code) << r.err;
    EXPECT_TRUE(has(r.err, row.says)) << r.err;
  }
  EXPECT_TRUE(t.waitForOutput("Testcomp0 got 0\n")) << t.describe();
  EXPECT_TRUE(t.waitForOutput("Testcomp0 target inf 1.000000\n")) << t.describe();
  // Two rows aimed north=inf at this port. The count of 1 shows that the refused one wrote nothing
  // and the forced one did.
  EXPECT_EQ(counter("Testcomp0", 1), "1");
}

TEST_F(CtlFlowTest, RecordSaysWhatAndWhereAndInfoSummarisesIt) {
  auto p = peer("Peer0");
  ctlOk({"activate", "Peer0"});
  const std::string file = box.file("one.rec");
  auto rec = box.start(BIN_rtc_ctl, {"record", "Peer0:out", "-o", file, "-n", "3"});
  // This line goes to the error stream, so the wait has to name that stream. It also shows the
  // type and the end condition, both worked out before recording starts.
  ASSERT_TRUE(rec.waitForOutput(
      "rtc-ctl: recording Peer0:out (IDL:RTC/TimedLong:1.0) into " + file + " until 3 records or Ctrl-C\n", 10s,
      support::Stream::Err))
      << rec.describe();
  // The announcement alone is not taken as a sign that the connector exists; sending too early
  // would leave record short of its three.
  waitConnections("Peer0", 2, 1);
  send("Peer0", 0, 3);
  ASSERT_EQ(rec.waitForExit(10s), 0) << rec.describe();
  const std::string info = ctlOk({"info", file});
  // The rate is optional in the pattern because a burst may span too little time to give one. The
  // port had no connections while it was recorded, so the summary says that play needs --into.
  EXPECT_TRUE(std::regex_match(info, std::regex(file + R"(: 3 records from 1 port over [0-9.]+ s(, [0-9.]+ a second)?
  Peer0:out IDL:RTC/TimedLong:1\.0: 3 records over [0-9.]+ s(, [0-9.]+ a second)?; played into nothing \(it had no connections: play --into names in-ports\)
)"))) << info;
  auto none = ctl({"info", box.file("none.rec")});
  EXPECT_EQ(none.code, 1);
  EXPECT_TRUE(has(none.err, "cannot read " + box.file("none.rec"))) << none.err;
}

// The counter of port 0 runs on through the whole test: 2 after --start, 3 after the cut play,
// then upwards with the loop. A step added in between shifts the numbers that later waits expect.
TEST_F(CtlFlowTest, PlayStartsLaterLoopsAndSaysHowFarOnCtrlC) {
  auto t = testcomp("Testcomp0");
  ctlOk({"activate", "Testcomp0"});
  auto write = [&](const std::string& name, const std::string& text) {
    std::ofstream(box.file(name)) << text;
    return box.file(name);
  };
  const std::string port = "port Peer0:out IDL:RTC/TimedLong:1.0 Testcomp0:#0\n";
  // The offset is taken as text so that a test decides exactly how it is written, such as "0" or
  // "6.5".
  auto line = [](const char* at, int data) {
    return std::string(at) + " Peer0:out IDL:RTC/TimedLong:1.0 {\"data\":" + std::to_string(data) + "}\n";
  };
  // --start: from the records a second after the first.
  const std::string spaced =
      write("spaced.rec", "rtc-record 1\n" + port + line("5.0", 7) + line("6.0", 8) + line("6.5", 9));
  // --start counts from the first record: 5.0 plus 1 is 6.0, which leaves the records at 6.0 and
  // 6.5. At --rate 4 their gap of 0.5 s shrinks to 0.125 s.
  auto later = ctl({"play", spaced, "--start", "1", "--rate", "4"});
  ASSERT_EQ(later.code, 0) << later.err;
  EXPECT_EQ(later.out, "played 2 records of " + spaced + "\n");
  EXPECT_TRUE(support::waitUntil([&] { return numbersGot(t, "Testcomp0").size() == 2; }, 10s)) << t.describe();
  EXPECT_EQ(numbersGot(t, "Testcomp0"), (std::vector<long>{8, 9}));
  // The last record lies 1.5 s after the first, so 3 is beyond it. That is refused with code 2 and
  // not played as zero records.
  auto past = ctl({"play", spaced, "--start", "3"});
  EXPECT_EQ(past.code, 2);
  EXPECT_TRUE(has(past.err, "--start 3.000000 is past the end of " + spaced)) << past.err;

  // Ctrl-C in the long wait for the second record.
  const std::string slow = write("slow.rec", "rtc-record 1\n" + port + line("0", 1) + line("600", 2));
  auto cut = box.start(BIN_rtc_ctl, {"play", slow});
  // 2 from the --start play plus the first record of slow.rec. Seeing 3 means that play is now in
  // its wait of 600 s for the second.
  ASSERT_TRUE(support::waitUntil([&] { return counter("Testcomp0", 0) == "3"; }, 10s)) << counter("Testcomp0", 0);
  cut.signal(SIGINT);
  // 130 is the shell's usual 128 plus 2 for SIGINT. Print and record end with 0 on a signal
  // because that is their normal end; a play cut short is not complete.
  ASSERT_EQ(cut.waitForExit(10s), 130) << cut.describe();
  EXPECT_EQ(cut.output(), "played 1 of 2 (interrupted)\n");

  // --loop goes round until Ctrl-C.
  const std::string twice = write("twice.rec", "rtc-record 1\n" + port + line("0", 4) + line("0.1", 5));
  auto loop = box.start(BIN_rtc_ctl, {"play", twice, "--loop"});
  // 3 had arrived before, and 6 more are three full rounds of two records, hence at least 3 rounds
  // in the closing line.
  ASSERT_TRUE(support::waitUntil([&] { return std::stol(counter("Testcomp0", 0)) >= 3 + 6; }, 10s))
      << counter("Testcomp0", 0);
  loop.signal(SIGINT);
  ASSERT_EQ(loop.waitForExit(10s), 130) << loop.describe();
  // The signal can land anywhere in a round, so 0, 1 or 2 records of the current one may have been
  // played.
  EXPECT_TRUE(
      std::regex_match(loop.output(), std::regex(R"(played [0-2] of 2 \(interrupted\), after [3-9]\d* rounds\n)")))
      << loop.output();
  EXPECT_EQ(connections("Testcomp0", 0), 0u);
}

TEST_F(CtlFlowTest, DeactivateWaitSaysWhyItWaitsForALongCycle) {
  auto t = testcomp("Testcomp0");
  ctlOk({"activate", "Testcomp0"});
  send("Testcomp0", 0, -3);  // a cycle of five seconds
  // The line shows that the long cycle is already running. Deactivating earlier could succeed at
  // once, and the message under test would not appear.
  ASSERT_TRUE(t.waitForOutput("Testcomp0 got -3\n")) << t.describe();
  auto r = ctl({"deactivate", "--wait", "Testcomp0"});
  EXPECT_EQ(r.code, 0) << r.err;
  // The explanation goes to the error stream although the command succeeds: the five-second cycle
  // ends well within the limit of 30 s. The pid must be that of the component's own process.
  EXPECT_TRUE(has(r.err,
                  "rtc-ctl: Testcomp0 is still ACTIVE: it stops once its running cycle ends, and one cycle "
                  "may take long (Fixreplay's replays its whole file); waiting up to 30 s. Ctrl-C ends the "
                  "wait (Testcomp0 stops after its cycle all the same); ending its program (pid " +
                      std::to_string(t.pid()) + ") stops it at once\n"))
      << r.err;
  // Read once, without polling: after --wait returns, the component must already be inactive.
  EXPECT_EQ(client.state("Testcomp0"), rtc_client::State::Inactive);
}
