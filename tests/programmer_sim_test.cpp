// The simulated programmer, driven from the host's side of the pseudo-terminal with plain
// POSIX calls, and the zelkaro-programmer-sim program around it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <optional>
#include <ostream>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

#include "child_process.h"
#include "programmer_sim.h"
#include "sim_options.h"
#include "test_support.h"
#include "platform/unique_fd.h"
#include "wire.h"

namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;

// The bytes the host sends. Only Program takes a data byte after it, and that data byte may have
// the same value as a command, as the 0xFF pairs in the wrong-echo test do. A byte's meaning
// therefore depends on its place in the stream, not on its value.
constexpr std::uint8_t Erase = 0xFF;
constexpr std::uint8_t Program = 0x01;
constexpr std::uint8_t EndRun = 0x00;

// Long enough never to be reached when things work; only failures wait this long.
constexpr auto Patience = 3000ms;

// Clamped at zero because poll() takes a negative time-out as "wait for ever": a deadline missed
// by 5 ms would otherwise be passed on as -5. The cast cuts off fractions, so less than a
// millisecond left also counts as none.
int RemainingMs(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

// The host's end of the line, opened and configured the way a serial program does it.
class HostPort {
 public:
  // O_NOCTTY keeps the pseudo-terminal from becoming this process's controlling terminal, and
  // O_CLOEXEC closes the descriptor in any program executed from here. fd_ is fully built before
  // the body runs, so its destructor also runs when a later line throws.
  explicit HostPort(const std::string& path) : fd_(::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC)) {
    if (!fd_) throw std::runtime_error("cannot open " + path + ": " + std::strerror(errno));
    termios settings{};
    // Starts from the line's present settings and then switches it to raw mode. Without raw mode
    // the terminal would gather input into lines, echo the simulator's answers back to it, and
    // take data such as 0x11 or 0x03 as flow control or an interrupt.
    if (::tcgetattr(fd_.Get(), &settings) != 0) throw std::runtime_error("tcgetattr failed");
    ::cfmakeraw(&settings);
    ::cfsetspeed(&settings, B9600);
    // CLOCAL ignores the modem control lines and CREAD turns the receiver on.
    settings.c_cflag |= CLOCAL | CREAD;
    if (::tcsetattr(fd_.Get(), TCSANOW, &settings) != 0) throw std::runtime_error("tcsetattr failed");
  }

  // Hands all bytes over in a single write, which the tests with several pairs in one go rely on.
  // A short write is not continued but thrown as a failure, so a test never goes on with half a
  // pair sent.
  void Send(const Bytes& bytes) const {
    if (::write(fd_.Get(), bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
      throw std::runtime_error(std::string("host write failed: ") + std::strerror(errno));
  }

  // Up to count bytes: as many as arrive before the time-out.
  Bytes Receive(std::size_t count, std::chrono::milliseconds timeout) const {
    // One deadline covers the whole call, so bytes that trickle in cannot stretch the wait beyond
    // the time-out.
    const auto deadline = Clock::now() + timeout;
    Bytes got;
    while (got.size() < count) {
      pollfd pfd{fd_.Get(), POLLIN, 0};
      // A time-out (0) and a poll error (-1) both end the wait. The caller gets what has arrived
      // so far and has to tell from the size whether something is missing.
      if (::poll(&pfd, 1, RemainingMs(deadline)) <= 0) break;
      std::uint8_t buffer[64];
      // Asks for no more than is still missing: with count 3 and one byte in hand, at most 2.
      // Surplus answers stay in the terminal for the next Receive, which is how the fault tests
      // notice them.
      const ssize_t n = ::read(fd_.Get(), buffer, std::min(sizeof buffer, count - got.size()));
      if (n <= 0) break;
      got.insert(got.end(), buffer, buffer + n);
    }
    return got;
  }

  // Sends each byte as a program pair and waits for its answer, as the tool does.
  Bytes ProgramEach(const Bytes& data) const {
    // An answer that never comes adds nothing, so the result is then shorter than data and later
    // answers move up. Each missing one also costs the full Patience before the next pair is sent.
    Bytes answers;
    for (const std::uint8_t d : data) {
      Send({Program, d});
      const Bytes answer = Receive(1, Patience);
      answers.insert(answers.end(), answer.begin(), answer.end());
    }
    return answers;
  }

  // The outcome of one read together with its errno, taken at once because later calls may
  // overwrite errno.
  struct ReadResult {
    ssize_t Result;
    int Error;
  };
  // Unlike Receive, this reports how the read ended, so that a hang-up can be told from a lack of
  // data. The descriptor is blocking and the read follows whatever poll() said, so call it only
  // where a byte or a hang-up is due.
  ReadResult ReadOnce(std::chrono::milliseconds timeout) const {
    pollfd pfd{fd_.Get(), POLLIN, 0};
    ::poll(&pfd, 1, static_cast<int>(timeout.count()));
    std::uint8_t byte = 0;
    const ssize_t n = ::read(fd_.Get(), &byte, 1);
    return {n, n < 0 ? errno : 0};
  }

 private:
  UniqueFd fd_;
};

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// Builds the stream for sending many pairs without waiting for answers: A1 B2 becomes 01 A1 01 B2.
Bytes Pairs(const Bytes& data) {
  Bytes pairs;
  for (const std::uint8_t d : data) pairs.insert(pairs.end(), {Program, d});
  return pairs;
}

// An erased cell has all its bits set. The parentheses matter, as braces would pick the
// initializer-list constructor instead of size copies of 0xFF.
Bytes Erased(std::size_t size) { return Bytes(size, 0xFF); }

// A small chip without line pacing, so that the only delays are those a test sets itself.
// Everything else keeps its default, and tests add their own options to the returned object.
SimOptions Instant(std::size_t size) {
  SimOptions options;
  options.Size = size;
  options.Baud = 0;
  return options;
}

// ---- The protocol on a healthy line ----

TEST(ProgrammerSimRun, AnswersEveryByteAndDumpsAndTracesTheRun) {
  const TempDir dir;
  SimOptions options = Instant(16);
  options.DumpPath = (dir.Path() / "chip.bin").string();
  options.TracePath = (dir.Path() / "trace.txt").string();
  ProgrammerSim sim(options);
  const HostPort host(sim.SlavePath());

  host.Send({Erase, 0x42});  // 0x42 outside a pair is noise: traced, otherwise ignored
  EXPECT_EQ(host.ProgramEach({0x11, 0x22, 0x33}), (Bytes{0x11, 0x22, 0x33}));
  EXPECT_FALSE(std::filesystem::exists(options.DumpPath)) << "dumped before the run ended";
  host.Send({EndRun});
  // The end of a run brings no answer, so the count of completed runs is the only sign that the
  // simulator has dealt with it. The dump and the chip may be compared only after this wait.
  ASSERT_TRUE(sim.WaitForCompletedRuns(1, Patience));

  const Bytes expectedChip = Concat({{0x11, 0x22, 0x33}, Erased(13)});
  EXPECT_EQ(sim.Chip(), expectedChip);
  EXPECT_EQ(ReadFileBytes(options.DumpPath), expectedChip);
  EXPECT_EQ(sim.CompletedRuns(), 1);

  const auto trace = sim.Trace();
  const Bytes sent = {Erase, 0x42, Program, 0x11, Program, 0x22, Program, 0x33, EndRun};
  EXPECT_EQ(TraceBytes(trace), sent);
  std::ifstream traceFile(options.TracePath);
  const std::regex lineFormat("([0-9]+) ([0-9a-f]{2})");
  std::string line;
  // Checks the file against the trace in memory entry by entry. A line holds the time in decimal
  // microseconds and the byte as two lower-case hex digits, so byte 0x0A at 1234 would read "1234
  // 0a".
  for (std::size_t i = 0; i < trace.size(); ++i) {
    ASSERT_TRUE(std::getline(traceFile, line)) << "trace file ends before byte " << i;
    std::smatch fields;
    ASSERT_TRUE(std::regex_match(line, fields, lineFormat)) << line;
    EXPECT_EQ(std::stoull(fields[1]), trace[i].Micros) << line;
    EXPECT_EQ(std::stoul(fields[2], nullptr, 16), trace[i].Byte) << line;
    // Times may be equal but never go back: with no pacing, two bytes can arrive within the same
    // microsecond.
    if (i > 0) {
      EXPECT_GE(trace[i].Micros, trace[i - 1].Micros);
    }
  }
  EXPECT_FALSE(std::getline(traceFile, line)) << "extra line: " << line;
}

TEST(ProgrammerSimRun, ProgrammingOnlyClearsBitsUntilTheNextErase) {
  ProgrammerSim sim(Instant(4));
  const HostPort host(sim.SlavePath());

  // A fresh chip is erased already.
  EXPECT_EQ(host.ProgramEach({0xF0}), (Bytes{0xF0}));
  // No wait is needed here, since the line keeps the order and the next pair is handled after the
  // end of the run. In that run cell 0 goes from F0 to F0 AND 3C = 30, and the untouched cell 1
  // from FF to 0F. The answers show the cells, not the bytes sent.
  host.Send({EndRun});
  // Without an erase the next run starts again at address 0 and the cell becomes old AND d.
  EXPECT_EQ(host.ProgramEach({0x3C, 0x0F}), (Bytes{0x30, 0x0F}));
  host.Send({EndRun});
  ASSERT_TRUE(sim.WaitForCompletedRuns(2, Patience));
  EXPECT_EQ(sim.Chip(), (Bytes{0x30, 0x0F, 0xFF, 0xFF}));

  // The erase sets cell 0 back to FF, so 3C now reads back whole. It also wipes the 0F at address
  // 1, although this run programs only one cell.
  host.Send({Erase});
  EXPECT_EQ(host.ProgramEach({0x3C}), (Bytes{0x3C}));
  EXPECT_EQ(sim.Chip(), (Bytes{0x3C, 0xFF, 0xFF, 0xFF}));
}

TEST(ProgrammerSimRun, WaitsForADataByteThatComesInALaterRead) {
  ProgrammerSim sim(Instant(4));
  const HostPort host(sim.SlavePath());

  host.Send({Program});
  // Makes sure the simulator has taken the lone command byte before the data byte is sent.
  // Otherwise both could reach it in one read and the case would not be tested.
  ASSERT_TRUE(sim.WaitForReceived(1, Patience));
  EXPECT_TRUE(host.Receive(1, 50ms).empty()) << "answered a pair that has no data byte yet";
  host.Send({0x5A});
  EXPECT_EQ(host.Receive(1, Patience), (Bytes{0x5A}));
  EXPECT_EQ(sim.Chip()[0], 0x5A);
}

TEST(ProgrammerSimRun, ServesAHostThatClosesAndReopensThePortManyTimes) {
  constexpr int Sessions = 20;
  // One cell for each session, as no end of run is sent between them: session 3 programs 0x83 at
  // address 3. If the address started again at 0 on a reopen, the final chip comparison would
  // fail.
  ProgrammerSim sim(Instant(Sessions));
  Bytes expectedChip;
  for (int session = 0; session < Sessions; ++session) {
    const HostPort host(sim.SlavePath());  // each open reconfigures the line
    const auto data = static_cast<std::uint8_t>(0x80 + session);
    ASSERT_EQ(host.ProgramEach({data}), (Bytes{data})) << "session " << session;
    expectedChip.push_back(data);
  }
  // On Linux, closing the last descriptor of the host's end looks like a hang-up from the other
  // end. The simulator has to take it as a pause and keep serving.
  EXPECT_FALSE(sim.HungUp());
  EXPECT_EQ(sim.Chip(), expectedChip);  // the run went on across the sessions
}

TEST(ProgrammerSimWire, ARoundTripTakesAtLeastThreeByteTimes) {
  SimOptions options = Instant(4);
  options.Baud = 1200;  // 8.33 ms a byte: large against scheduling noise
  // Ten bits go over the line for a byte, with its start and stop bit: 10,000,000 / 1200 gives
  // 8333 µs. A round trip is two bytes out and one back, so at least 24,999 µs.
  constexpr auto ByteTime = std::chrono::microseconds(10'000'000 / 1200);
  ProgrammerSim sim(options);
  const HostPort host(sim.SlavePath());

  // Taken before the send, so that the measured time can only come out longer than the line's own
  // time, never shorter.
  const auto sent = Clock::now();
  host.Send({Program, 0x5A});
  EXPECT_EQ(host.Receive(1, Patience), (Bytes{0x5A}));
  EXPECT_GE(Clock::now() - sent, 3 * ByteTime);

  const auto trace = sim.Trace();
  ASSERT_EQ(trace.size(), 2u);
  EXPECT_GE(trace[1].Micros - trace[0].Micros, static_cast<std::uint64_t>(ByteTime.count()))
      << "two bytes written at once must still arrive one byte time apart";
}

// ---- Faults ----

struct FaultCase {
  // Also used as the suffix of the test's name, so it has to be unique and made of letters and
  // digits.
  const char* Name;
  // Gets the options already set up by Instant with four cells, so a case states only where it
  // differs. BeyondTheChip uses this to cut the size to 2.
  std::function<void(SimOptions&)> Configure;
  Bytes Data;  // programmed after an erase
  Bytes Answers;
  Bytes ChipAfter;
};

// GoogleTest finds this through the argument's namespace, so it must stay in the same one as
// FaultCase. Without it a failure would print the raw bytes of the struct.
void PrintTo(const FaultCase& fault, std::ostream* out) { *out << fault.Name; }

class ProgrammerSimFault : public testing::TestWithParam<FaultCase> {};

TEST_P(ProgrammerSimFault, AnswersAndStoresAsConfigured) {
  const FaultCase& fault = GetParam();
  SimOptions options = Instant(4);
  fault.Configure(options);
  ProgrammerSim sim(options);
  const HostPort host(sim.SlavePath());

  // All in one write, so the pairs also arrive several to a read.
  host.Send(Concat({{Erase}, Pairs(fault.Data), {EndRun}}));
  ASSERT_TRUE(sim.WaitForCompletedRuns(1, Patience));
  // With no answers expected, as in the Silent case, this returns at once and proves nothing. The
  // 50 ms listen on the next line is what shows the line to be quiet.
  EXPECT_EQ(host.Receive(fault.Answers.size(), Patience), fault.Answers);
  EXPECT_TRUE(host.Receive(1, 50ms).empty()) << "more answers than expected";
  EXPECT_EQ(sim.Chip(), fault.ChipAfter);
}

// Silent and NoEcho withhold only answers; the cells are still programmed, so NoEcho at addresses
// 1 and 3 gives two answers for four bytes. Stuck bits read as 1 in both answer and cell: 7E with
// 81 stuck gives FF. Past the end of a two-cell chip the third byte is answered inverted, C3 as
// 3C, so it cannot match what was sent.
INSTANTIATE_TEST_SUITE_P(
    Faults, ProgrammerSimFault,
    testing::Values(
        FaultCase{"Healthy", [](SimOptions&) {}, {0xA1, 0xB2, 0xC3}, {0xA1, 0xB2, 0xC3}, {0xA1, 0xB2, 0xC3, 0xFF}},
        FaultCase{"Silent", [](SimOptions& o) { o.Silent = true; }, {0xA1, 0xB2, 0xC3}, {}, {0xA1, 0xB2, 0xC3, 0xFF}},
        FaultCase{"NoEcho",
                  [](SimOptions& o) { o.NoEcho = {1, 3}; },
                  {0xA1, 0xB2, 0xC3, 0xD4},
                  {0xA1, 0xC3},
                  {0xA1, 0xB2, 0xC3, 0xD4}},
        FaultCase{"StuckBits",
                  [](SimOptions& o) { o.StuckBits = 0x81; },
                  {0x00, 0x7E, 0x81},
                  {0x81, 0xFF, 0x81},
                  {0x81, 0xFF, 0x81, 0xFF}},
        FaultCase{"BeyondTheChip",
                  [](SimOptions& o) { o.Size = 2; },
                  {0xA1, 0xB2, 0xC3},
                  {0xA1, 0xB2, 0xC3 ^ 0xFF},
                  {0xA1, 0xB2}}),
    [](const testing::TestParamInfo<FaultCase>& info) { return std::string(info.param.Name); });

TEST(ProgrammerSimFaults, WrongEchoMatchesNeitherTheSentByteNorTheCellButProgramsIt) {
  SimOptions options = Instant(3);
  options.WrongEcho = {1, 2};
  ProgrammerSim sim(options);
  const HostPort host(sim.SlavePath());

  host.Send({Erase});
  const Bytes first = host.ProgramEach({0xA1, 0xB2, 0x00});
  // Asserted rather than expected, because the lines below index into the answers and a missing
  // one would put them out of range.
  ASSERT_EQ(first.size(), 3u);
  EXPECT_EQ(first[0], 0xA1);
  EXPECT_NE(first[1], 0xB2);
  EXPECT_NE(first[2], 0x00);
  host.Send({EndRun});

  // Without an erase the cells stay A1 B2 00 while FF is sent: a plain inversion of the sent
  // byte would read back 00 at address 2, the very value of the cell.
  const Bytes second = host.ProgramEach({0xFF, 0xFF, 0xFF});
  ASSERT_EQ(second.size(), 3u);
  // Programming FF clears no bit, so the healthy address 0 answers with its old cell A1 and not
  // with the byte sent.
  EXPECT_EQ(second[0], 0xA1);
  EXPECT_NE(second[1], 0xFF);
  EXPECT_NE(second[1], 0xB2);
  EXPECT_NE(second[2], 0xFF);
  EXPECT_NE(second[2], 0x00);
  EXPECT_EQ(sim.Chip(), (Bytes{0xA1, 0xB2, 0x00}));
}

TEST(ProgrammerSimFaults, LateEchoComesAfterItsDelayWithoutHoldingUpTheNextPair) {
  constexpr auto Late = 150ms;
  SimOptions options = Instant(4);
  options.LateEchoMs = {{0, static_cast<double>(Late.count())}};
  ProgrammerSim sim(options);
  const HostPort host(sim.SlavePath());

  const auto sent = Clock::now();
  host.Send({Program, 0xA1});
  // The first pair has to be inside the simulator before the second is sent. Its answer is then
  // already pending, and B2 arriving first shows that the delay does not block the line.
  ASSERT_TRUE(sim.WaitForReceived(2, Patience));
  host.Send({Program, 0xB2});
  EXPECT_EQ(host.Receive(1, Patience), (Bytes{0xB2})) << "the second answer waited for the late first one";
  EXPECT_EQ(host.Receive(1, Patience), (Bytes{0xA1}));
  EXPECT_GE(Clock::now() - sent, Late);
  EXPECT_EQ(sim.Chip(), (Bytes{0xA1, 0xB2, 0xFF, 0xFF}));
}

// --hangup-after waits for the host to send again, so the answers it owes are all read first;
// --unplug-after goes on its own, a moment after its last answer, as a pulled cable does.
TEST(ProgrammerSimFaults, AfterNProgrammedBytesTheLineGoes) {
  struct Case {
    const char* name;
    bool unplug;
  };
  for (const Case c : {Case{"hang-up", false}, Case{"unplug", true}}) {
    SCOPED_TRACE(c.name);
    SimOptions options = Instant(4);
    (c.unplug ? options.UnplugAfter : options.HangupAfter) = 2;
    ProgrammerSim sim(options);
    const HostPort host(sim.SlavePath());

    host.Send({Erase});
    EXPECT_EQ(host.ProgramEach({0xA1, 0xB2}), (Bytes{0xA1, 0xB2}));
    // The third pair is what sets off the hang-up, and the chip check below shows that its C3 is
    // not programmed. In the unplug case nothing more is sent, because the line may already be
    // gone and Send would throw.
    if (!c.unplug) {
      EXPECT_FALSE(sim.HungUp());
      host.Send({Program, 0xC3});
    }
    // The moment the line goes is not under the test's control. Waiting for the notice first makes
    // sure the read and HungUp() below look at a line that has already gone.
    pollfd notice{sim.HangUpNotifyFd(), POLLIN, 0};
    EXPECT_EQ(::poll(&notice, 1, 5000), 1) << "the hang-up notice is not readable";
    const auto read = host.ReadOnce(Patience);
    // End of file and EIO are both accepted as the sign of a vanished far end; a byte or any other
    // error fails.
    EXPECT_TRUE(read.Result == 0 || (read.Result < 0 && read.Error == EIO))
        << "read gave " << read.Result << " (" << std::strerror(read.Error) << ")";
    EXPECT_TRUE(sim.HungUp());
    EXPECT_EQ(sim.Chip(), (Bytes{0xA1, 0xB2, 0xFF, 0xFF}));
  }
}

TEST(ProgrammerSimFaults, LatencyHoldsEveryAnswerUntilTheNextTick) {
  constexpr auto Tick = 40ms;
  SimOptions options = Instant(4);
  options.LatencyMs = static_cast<double>(Tick.count());
  ProgrammerSim sim(options);
  const HostPort host(sim.SlavePath());

  // Each pair goes once the last answer is in, so just after the tick that let it out: its own
  // answer waits for the next tick. Three answers take at least two ticks from the first send,
  // however late this thread wakes (a late host only adds to it).
  const auto start = Clock::now();
  for (const std::uint8_t data : {0xA1, 0xB2, 0xC3}) {
    host.Send({Program, data});
    EXPECT_EQ(host.Receive(1, Patience), (Bytes{data}));
  }
  // A lower bound of 79 ms with the 40 ms tick. There is no upper bound, since a busy machine may
  // stretch the time at will.
  EXPECT_GE(Clock::now() - start, 2 * Tick - 1ms);
}

TEST(ProgrammerSimSetup, RefusesWhatItCannotServe) {
  const TempDir dir;
  EXPECT_THROW(ProgrammerSim(Instant(0)), std::runtime_error);
  SimOptions badTrace = Instant(4);
  badTrace.TracePath = (dir.Path() / "missing" / "trace.txt").string();
  // Braces are needed here: ProgrammerSim(badTrace) as a statement would declare a new variable
  // named badTrace instead of passing the options. The parent directory does not exist, so the
  // file cannot be created, and the constructor has to report that itself.
  EXPECT_THROW(ProgrammerSim{badTrace}, std::runtime_error);
  SimOptions badDump = Instant(4);
  badDump.DumpPath = (dir.Path() / "missing" / "chip.bin").string();
  EXPECT_THROW(ProgrammerSim{badDump}, std::runtime_error);
}

// ---- The command line ----

void ExpectSameOptions(const ProgramOptions& got, const ProgramOptions& want) {
  // Compared field by field so that a failure names the option concerned. A new option needs its
  // own line here, or the parsing tests will not notice a wrong value in it.
  EXPECT_EQ(got.Sim.Size, want.Sim.Size);
  EXPECT_EQ(got.Sim.Baud, want.Sim.Baud);
  EXPECT_EQ(got.Sim.DumpPath, want.Sim.DumpPath);
  EXPECT_EQ(got.Sim.TracePath, want.Sim.TracePath);
  EXPECT_EQ(got.Sim.Silent, want.Sim.Silent);
  EXPECT_EQ(got.Sim.WrongEcho, want.Sim.WrongEcho);
  EXPECT_EQ(got.Sim.NoEcho, want.Sim.NoEcho);
  EXPECT_EQ(got.Sim.LateEchoMs, want.Sim.LateEchoMs);
  EXPECT_EQ(got.Sim.HangupAfter, want.Sim.HangupAfter);
  EXPECT_EQ(got.Sim.UnplugAfter, want.Sim.UnplugAfter);
  EXPECT_EQ(got.Sim.LatencyMs, want.Sim.LatencyMs);
  EXPECT_EQ(got.Sim.StalePairEchoMs, want.Sim.StalePairEchoMs);
  EXPECT_EQ(got.Sim.StuckBits, want.Sim.StuckBits);
  EXPECT_EQ(got.LinkPath, want.LinkPath);
  EXPECT_EQ(got.Help, want.Help);
  EXPECT_EQ(got.Version, want.Version);
}

struct GoodCommandLine {
  std::vector<std::string> Args;
  std::function<void(ProgramOptions&)> Expect;  // turns the defaults into what the args mean
};

void PrintArgs(const std::vector<std::string>& args, std::ostream* out) {
  *out << "args:";
  for (const auto& arg : args) *out << " [" << arg << "]";
}
void PrintTo(const GoodCommandLine& line, std::ostream* out) { PrintArgs(line.Args, out); }

class ProgramOptionsGood : public testing::TestWithParam<GoodCommandLine> {};

TEST_P(ProgramOptionsGood, Parse) {
  // Starts from the defaults and lets the case change only what its arguments mean. Options that
  // were not given are thereby checked to have kept their defaults.
  ProgramOptions want;
  GetParam().Expect(want);
  ExpectSameOptions(ParseProgramOptions(GetParam().Args), want);
}

INSTANTIATE_TEST_SUITE_P(
    CommandLine, ProgramOptionsGood,
    testing::Values(
        GoodCommandLine{{}, [](ProgramOptions&) {}},
        GoodCommandLine{{"--size", "4096", "--baud", "0"},
                        [](ProgramOptions& o) {
                          o.Sim.Size = 4096;
                          o.Sim.Baud = 0;
                        }},
        GoodCommandLine{{"--size=0x100", "--baud=115200"},
                        [](ProgramOptions& o) {
                          // A value may follow its option after "=" or as the next argument, and
                          // numbers may be hexadecimal: 0x100 is 256.
                          o.Sim.Size = 256;
                          o.Sim.Baud = 115200;
                        }},
        GoodCommandLine{{"--link", "port", "--dump", "chip.bin", "--trace", "t.txt"},
                        [](ProgramOptions& o) {
                          o.LinkPath = "port";
                          o.Sim.DumpPath = "chip.bin";
                          o.Sim.TracePath = "t.txt";
                        }},
        GoodCommandLine{{"--silent", "--help"},
                        [](ProgramOptions& o) {
                          o.Sim.Silent = true;
                          o.Help = true;
                        }},
        GoodCommandLine{{"--version"}, [](ProgramOptions& o) { o.Version = true; }},
        GoodCommandLine{{"--wrong-echo", "1,0x10,3", "--no-echo", "7", "--no-echo", "0"},
                        [](ProgramOptions& o) {
                          // A list option given twice adds up: --no-echo 7 and then --no-echo 0
                          // leaves both addresses set, not just the last.
                          o.Sim.WrongEcho = {1, 16, 3};
                          o.Sim.NoEcho = {0, 7};
                        }},
        GoodCommandLine{{"--late-echo", "2:150,0x5:0.5"},
                        [](ProgramOptions& o) {
                          // Each item is an address, a colon and a delay in milliseconds. The
                          // address may be hexadecimal and the delay may have a fraction.
                          o.Sim.LateEchoMs = {{2, 150.0}, {5, 0.5}};
                        }},
        GoodCommandLine{{"--hangup-after", "0"}, [](ProgramOptions& o) { o.Sim.HangupAfter = 0; }},
        GoodCommandLine{{"--hangup-after", "100", "--stuck-bits", "0x81"},
                        [](ProgramOptions& o) {
                          o.Sim.HangupAfter = 100;
                          o.Sim.StuckBits = 0x81;
                        }},
        GoodCommandLine{{"--stuck-bits", "255"}, [](ProgramOptions& o) { o.Sim.StuckBits = 0xFF; }},
        GoodCommandLine{{"--unplug-after", "50", "--latency=16", "--stale-pair-echo", "30.5"},
                        [](ProgramOptions& o) {
                          o.Sim.UnplugAfter = 50;
                          o.Sim.LatencyMs = 16;
                          o.Sim.StalePairEchoMs = 30.5;
                        }}));

struct BadCommandLine {
  std::vector<std::string> Args;
  std::vector<std::string> Named;  // what the message must mention
};

void PrintTo(const BadCommandLine& line, std::ostream* out) { PrintArgs(line.Args, out); }

class ProgramOptionsBad : public testing::TestWithParam<BadCommandLine> {};

TEST_P(ProgramOptionsBad, NameTheOptionAndTheValue) {
  try {
    ParseProgramOptions(GetParam().Args);
    // Reached only when the parser did not throw. An exception of another type is not caught here
    // and fails the test as well, so bad input has to end in an OptionError.
    FAIL() << "accepted";
  } catch (const OptionError& error) {
    for (const auto& word : GetParam().Named)
      EXPECT_NE(std::string(error.what()).find(word), std::string::npos) << error.what() << " lacks " << word;
  }
}

// Several values sit just past a limit: 0x100 does not fit a byte, and 4294967296 is 2^32. For a
// list the message must quote the whole value, such as 1,,2, and not only the bad item. The size 0
// is looked for with its quotes, because a bare 0 could match elsewhere in the message.
INSTANTIATE_TEST_SUITE_P(CommandLine, ProgramOptionsBad,
                         testing::Values(BadCommandLine{{"--size", "banana"}, {"--size", "banana"}},
                                         BadCommandLine{{"--size", "0"}, {"--size", "\"0\""}},
                                         BadCommandLine{{"--size", "-5"}, {"--size", "-5"}},
                                         BadCommandLine{{"--size", "99999999999999999999"}, {"--size", "99999999999999999999"}},
                                         BadCommandLine{{"--size", "0x"}, {"--size", "0x"}},
                                         BadCommandLine{{"--size", "12k"}, {"--size", "12k"}},
                                         BadCommandLine{{"--baud", "fast"}, {"--baud", "fast"}},
                                         BadCommandLine{{"--stuck-bits", "0x100"}, {"--stuck-bits", "0x100"}},
                                         BadCommandLine{{"--wrong-echo", "1,,2"}, {"--wrong-echo", "1,,2"}},
                                         BadCommandLine{{"--wrong-echo", "0x1g"}, {"--wrong-echo", "0x1g"}},
                                         BadCommandLine{{"--no-echo", "4294967296"}, {"--no-echo", "4294967296"}},
                                         BadCommandLine{{"--no-echo="}, {"--no-echo"}},
                                         BadCommandLine{{"--late-echo", "3"}, {"--late-echo", "3"}},
                                         BadCommandLine{{"--late-echo", "3:-1"}, {"--late-echo", "3:-1"}},
                                         BadCommandLine{{"--late-echo", "3:soon"}, {"--late-echo", "3:soon"}},
                                         BadCommandLine{{"--late-echo", "3:inf"}, {"--late-echo", "3:inf"}},
                                         BadCommandLine{{"--hangup-after", "x"}, {"--hangup-after", "x"}},
                                         BadCommandLine{{"--unplug-after", "-1"}, {"--unplug-after", "-1"}},
                                         BadCommandLine{{"--latency", "soon"}, {"--latency", "soon"}},
                                         BadCommandLine{{"--stale-pair-echo", "-5"}, {"--stale-pair-echo", "-5"}},
                                         BadCommandLine{{"--link", ""}, {"--link"}},
                                         BadCommandLine{{"--size"}, {"--size"}},
                                         BadCommandLine{{"--silent=yes"}, {"--silent", "yes"}},
                                         BadCommandLine{{"--bogus"}, {"--bogus"}},
                                         BadCommandLine{{"stray"}, {"stray"}}));

// ---- The program ----

// zelkaro-programmer-sim as a child process: stdout on a pipe, stderr into a file.
class SimProcess {
 public:
  SimProcess(const std::vector<std::string>& args, const std::filesystem::path& stderrFile)
      : process_(Launch(args, stderrFile)) {}

  // The first line on stdout, without its newline; empty when none came in time.
  std::string FirstLine(std::chrono::milliseconds timeout) { return process_.Stdout().Next(timeout).value_or(""); }
  void Signal(int signal) const { process_.Signal(signal); }
  // The exit status, or nothing when the program did not exit normally in time.
  std::optional<int> WaitForExit(std::chrono::milliseconds timeout) { return process_.WaitExitCode(timeout); }

 private:
  // Standard output goes to a pipe because the tests wait for its first line while the program
  // runs. Standard error goes to a file, which can still be read for the failure message after the
  // program has ended.
  static test_process::Launch Launch(const std::vector<std::string>& args, const std::filesystem::path& stderrFile) {
    test_process::Launch launch{.argv = {ZELKARO_SIM_PROGRAM}};
    launch.argv.insert(launch.argv.end(), args.begin(), args.end());
    launch.out = test_process::Output::Pipe;
    launch.err = test_process::Output::File;
    launch.errFile = stderrFile;
    return launch;
  }

  test_process::ChildProcess process_;
};

std::string ReadText(const std::filesystem::path& path) {
  const Bytes bytes = ReadFileBytes(path);
  return {bytes.begin(), bytes.end()};
}

// Uses lstat so that the link itself is looked at, not its target. Once the simulator is gone its
// terminal no longer exists, and stat would report a link left behind as absent.
bool Exists(const std::filesystem::path& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0;
}

class SimProgram : public testing::Test {
 protected:
  // Must stay the first member: link_ and stderr_ are built from its path, and members are
  // initialised in the order of their declaration.
  const TempDir dir_;
  const std::filesystem::path link_ = dir_.Path() / "port";
  const std::filesystem::path stderr_ = dir_.Path() / "stderr.txt";
};

// SIGHUP is its terminal closing: the same clean end as SIGTERM, the link removed.
class SimProgramStopped : public SimProgram, public testing::WithParamInterface<int> {};

TEST_P(SimProgramStopped, ServesThroughItsLinkUntilTheSignal) {
  std::filesystem::create_symlink("/nonexistent/old-port", link_);  // left over from an earlier run
  SimProcess program({"--link", link_.string()}, stderr_);
  // The printed path doubles as the ready signal. The link is read right after it without a
  // further wait, so the program has to put the link in place before it prints.
  const std::string slave = program.FirstLine(Patience);
  ASSERT_FALSE(slave.empty()) << ReadText(stderr_);
  EXPECT_EQ(std::filesystem::read_symlink(link_).string(), slave);
  {
    // The block closes the host's end before the signal is sent, so the program is stopped while
    // no host holds the port.
    const HostPort host(link_.string());
    host.Send({Erase});
    EXPECT_EQ(host.ProgramEach({0x5A}), (Bytes{0x5A}));
  }
  program.Signal(GetParam());
  // Status 0 requires the program to handle the signal and return by itself. If the signal killed
  // it, there would be no exit status and the comparison would fail.
  EXPECT_EQ(program.WaitForExit(Patience), 0) << ReadText(stderr_);
  EXPECT_FALSE(Exists(link_)) << "link left behind";
}

// The tests are named after the signals, for example TERM for SIGTERM, through glibc's
// sigabbrev_np.
INSTANTIATE_TEST_SUITE_P(Signals, SimProgramStopped, testing::Values(SIGTERM, SIGINT, SIGHUP),
                         [](const auto& info) { return std::string(sigabbrev_np(info.param)); });

TEST_F(SimProgram, ExitsCleanlyAfterItsHangUp) {
  SimProcess program({"--link", link_.string(), "--baud", "0", "--hangup-after", "1"}, stderr_);
  ASSERT_FALSE(program.FirstLine(Patience).empty()) << ReadText(stderr_);
  const HostPort host(link_.string());
  EXPECT_EQ(host.ProgramEach({0x5A}), (Bytes{0x5A}));
  // The first byte used up the limit of one, so this second pair triggers the hang-up. The program
  // must then end by itself, with no signal sent to it.
  host.Send({Program, 0x6B});
  EXPECT_EQ(program.WaitForExit(Patience), 0) << ReadText(stderr_);
  EXPECT_FALSE(Exists(link_)) << "link left behind";
}

TEST_F(SimProgram, RefusesToReplaceAFileWithItsLink) {
  // Puts a regular file where the link should go. Unlike the stale symlink in the signal test, it
  // must not be replaced: the program exits with 1, names the path and leaves the contents alone.
  dir_.Write("port", std::string_view("not a port"));
  SimProcess program({"--link", link_.string()}, stderr_);
  EXPECT_EQ(program.WaitForExit(Patience), 1);
  EXPECT_EQ(ReadText(link_), "not a port");
  EXPECT_NE(ReadText(stderr_).find(link_.string()), std::string::npos) << ReadText(stderr_);
}

TEST_F(SimProgram, BadOptionExitsWithStatusTwo) {
  SimProcess program({"--size", "banana"}, stderr_);
  // A bad command line gives 2, which sets it apart from the 1 of a program that understood its
  // options but could not start.
  EXPECT_EQ(program.WaitForExit(Patience), 2);
  const std::string message = ReadText(stderr_);
  EXPECT_NE(message.find("--size"), std::string::npos) << message;
  EXPECT_NE(message.find("banana"), std::string::npos) << message;
}

}  // namespace
