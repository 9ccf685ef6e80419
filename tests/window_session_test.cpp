// What a window makes of its command: a Stop that a double click must not fire, the close and
// the stop signal that wait for the command's end, and which boxes, captions and remembered
// folders the end brings.
#include "window/window_session.h"

#include <climits>

#include <gtest/gtest.h>

#include <ostream>

#include "programming/command_texts.h"
#include "test_support.h"

namespace {

// Only Stopped gets a partial count, 613 of 5001. Every other outcome, failures included, starts
// as 5001 of 5001, so a test that needs another count must overwrite it. Error stays unset for the
// caller to fill.
CommandResult Result(CommandKind kind, CommandOutcome outcome) {
  CommandResult result;
  result.Kind = kind;
  result.Outcome = outcome;
  result.Upload.Total = 5001;
  result.Upload.Sent = outcome == CommandOutcome::Stopped ? 613 : 5001;
  result.Port = "COM2";
  result.PortOpened = true;
  return result;
}

TEST(WindowSessionTest, TheClickThatEndsADoubleClickIsNoStop) {
  WindowSession session;
  ASSERT_TRUE(session.Begin(CommandKind::FlashBin, std::nullopt, 1000));
  // The refused call must leave the running command as it was. Had it moved the start to 1001, the
  // click at 1500 would come after 499 and the check for a real Stop below would fail.
  EXPECT_FALSE(session.Begin(CommandKind::Erase, std::nullopt, 1001)) << "one command at a time";
  // The start is 1000 and the double-click time 500: a click at 1200 is 200 in and ignored, while
  // 1500 is exactly 500 in and already counts.
  EXPECT_FALSE(session.ClickStops(CommandKind::FlashBin, 1200, 500));
  EXPECT_TRUE(session.ClickStops(CommandKind::FlashBin, 1500, 500));
  // At 5000 the double-click time is long over, so only the differing kind can make this false.
  EXPECT_FALSE(session.ClickStops(CommandKind::Erase, 5000, 500)) << "not the running command's button";
  EXPECT_TRUE(session.AskStop());
  EXPECT_FALSE(session.AskStop()) << "Stopping is asked once";
}

TEST(WindowSessionTest, ADroppedFileStandsInForTheDialogAndItsFolderIsRememberedOnceRead) {
  TempDir dir;
  // The file is really written, because the last part of this test expects a name without a file
  // behind it not to be remembered.
  const auto file = dir.Write("blink.hex", std::string(":00000001FF\n"));
  WindowSession session;
  session.Begin(CommandKind::FlashHex, file, 0);
  bool asked = false;
  // The callback both sets the flag and returns no path, so a session that opened the dialog
  // despite the dropped file would fail the path check and the flag check.
  EXPECT_EQ(session.FileFor([&] {
    asked = true;
    return std::optional<std::filesystem::path>();
  }),
            file);
  EXPECT_FALSE(asked);
  EXPECT_EQ(session.Finish(Result(CommandKind::FlashHex, CommandOutcome::Done)).FileToRemember, file);

  // The next command asks the dialog again; a name that is no file is not remembered.
  session.Begin(CommandKind::FlashHex, std::nullopt, 0);
  // This is the same session, so getting the dialog's path also shows that the first command's
  // dropped file was not kept for the second.
  EXPECT_EQ(session.FileFor([&] { return std::optional(dir.Path() / "gone.hex"); }), dir.Path() / "gone.hex");
  const auto ending = session.Finish(Result(CommandKind::FlashHex, CommandOutcome::Refused));
  EXPECT_FALSE(ending.FileToRemember);
  EXPECT_FALSE(session.Running());
}

// One row per way a command can end. A caption of nullopt means the end brings no caption, which
// differs from the single space of the all_echoed row: that is a caption, and for a flash command
// a hint is expected with it.
struct EndCase {
  const char* name;
  CommandKind kind;
  CommandOutcome outcome;
  bool stopAsked;
  std::optional<std::string> caption;
  bool error;
  bool message;
  const char* terminalLine;
};
// GoogleTest finds this by argument-dependent lookup and prints the row's name in its output;
// without it, it would dump the struct's bytes.
void PrintTo(const EndCase& c, std::ostream* os) { *os << c.name; }

class WindowSessionEndTest : public ::testing::TestWithParam<EndCase> {};

TEST_P(WindowSessionEndTest, TheEndShowsWhatTheUserNeedsToKnow) {
  const EndCase& c = GetParam();
  WindowSession session;
  session.Begin(c.kind, std::nullopt, 0);
  if (c.stopAsked) session.AskStop();
  CommandResult result = Result(c.kind, c.outcome);
  // Every row gets the error text, even the successful ones, so those also check that the outcome
  // and not a filled Error brings the box. The tail is the terminal's clear-screen sequence, which
  // the expected lines hold as the visible characters \x1B[2J.
  result.Error = "blink.hex, line 7: checksum mismatch\x1b[2J";
  const WindowSession::Ending ending = session.Finish(result);
  EXPECT_EQ(ending.LabelCaption, c.caption);
  EXPECT_EQ(ending.Action, WindowSession::EndAction::None);
  EXPECT_EQ(ending.TerminalLine, c.terminalLine);
  EXPECT_EQ(ending.Error.has_value(), c.error);
  if (ending.Error) {
    EXPECT_EQ(ending.Error->find('\x1b'), std::string::npos) << "control characters are escaped";
  }
  EXPECT_EQ(ending.Message.has_value(), c.message);
  if (ending.Message) {
    // The fixed count works because the stopped row is the only one that expects a message, and
    // Result gives it 613.
    EXPECT_NE(ending.Message->find("613 of 5001"), std::string::npos) << *ending.Message;
  }
  // Both flash rows with a caption expect a hint; the refused flash has no caption and the erase
  // rows are excluded by their kind, so these three expect none.
  EXPECT_EQ(ending.LabelHint.has_value(), c.kind != CommandKind::Erase && c.caption.has_value());
}

// The lambda turns each row's name into the test's name, so names must be unique and use only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Outcomes, WindowSessionEndTest,
    ::testing::Values(
        EndCase{"all_echoed", CommandKind::FlashBin, CommandOutcome::Done, false, " ", false, false,
                "Flash bin: 5001 bytes sent, all echoed back"},
        EndCase{"stopped_by_the_user", CommandKind::FlashBin, CommandOutcome::Stopped, true, "Stopped at 613", false, true,
                "Flash bin: stopped after 613 of 5001 bytes; the chip holds a partial program"},
        EndCase{"refused_file", CommandKind::FlashHex, CommandOutcome::Refused, false, std::nullopt, true, false,
                "error: blink.hex, line 7: checksum mismatch\\x1B[2J"},
        EndCase{"failed_erase", CommandKind::Erase, CommandOutcome::Failed, false, std::nullopt, true, false,
                "error: blink.hex, line 7: checksum mismatch\\x1B[2J"},
        EndCase{"erase_done", CommandKind::Erase, CommandOutcome::Done, false, std::nullopt, false, false, "Erase: sent"}),
    [](const auto& info) { return std::string(info.param.name); });

// A port that went away is no Stop of the user's: the label says so, and the box names the last
// byte not echoed back.
TEST(WindowSessionTest, APortLostMidRunHasALabelOfItsOwnAndItsBoxNamesTheLastFailure) {
  WindowSession session;
  session.Begin(CommandKind::FlashBin, std::nullopt, 0);
  CommandResult result = Result(CommandKind::FlashBin, CommandOutcome::PortLost);
  result.EraseSent = true;
  // Result filled in 5001, as for any outcome but Stopped. With 613 bytes sent from address 0, the
  // last one is at 612, which is also the last entry of Failed below.
  result.Upload.Sent = 613;
  result.Upload.Failed = {17, 612};
  const auto ending = session.Finish(result);
  EXPECT_EQ(ending.LabelCaption, "Port lost at 613");
  ASSERT_TRUE(ending.Message.has_value());
  EXPECT_EQ(*ending.Message,
            "Flash bin: COM2 went away after 613 of 5001 bytes; the chip holds a partial program; "
            "the last byte not echoed back is at address 612.");
}

TEST(WindowSessionTest, ClosingWhileRunningAsksOnceAndClosesAtTheEndWithoutBoxes) {
  WindowSession session;
  EXPECT_EQ(session.CloseRequested(), WindowSession::CloseAnswer::CloseNow);
  session.Begin(CommandKind::FlashBin, std::nullopt, 0);
  EXPECT_EQ(session.CloseRequested(), WindowSession::CloseAnswer::Ask);
  EXPECT_FALSE(session.CloseConfirmed()) << "still running: it closes at the end";
  EXPECT_EQ(session.CloseRequested(), WindowSession::CloseAnswer::Ignore);
  // Confirming the close does not use up the stop: the first AskStop after it still returns true,
  // so the caller has to ask for it separately.
  EXPECT_TRUE(session.AskStop());
  const auto ending = session.Finish(Result(CommandKind::FlashBin, CommandOutcome::Stopped));
  EXPECT_EQ(ending.Action, WindowSession::EndAction::Close);
  EXPECT_FALSE(ending.Message) << "no box for a window that is going";
  // Closing suppresses the box only; the caption is still delivered.
  EXPECT_EQ(ending.LabelCaption, "Stopped at 613");

  // The command ended while the question was open: the window closes at once.
  session.Begin(CommandKind::Erase, std::nullopt, 0);
  // Ask rather than Ignore shows that the confirmed close of the previous command does not carry
  // over into this one.
  ASSERT_EQ(session.CloseRequested(), WindowSession::CloseAnswer::Ask);
  session.Finish(Result(CommandKind::Erase, CommandOutcome::Done));
  // The answer is the opposite of the one above because Finish came first: with nothing running,
  // no later end would close the window.
  EXPECT_TRUE(session.CloseConfirmed());
}

TEST(WindowSessionTest, AStopSignalQuitsAtTheCommandsEndOrAtOnceWhenIdle) {
  WindowSession session;
  session.Begin(CommandKind::FlashHex, std::nullopt, 0);
  // False tells the caller to keep going until Finish hands back Quit; the idle session below
  // returns true, since no Finish would follow.
  EXPECT_FALSE(session.StopSignalArrived());
  CommandResult failed = Result(CommandKind::FlashHex, CommandOutcome::Failed);
  failed.Error = "COM2: the programmer did not answer";
  const auto ending = session.Finish(failed);
  EXPECT_EQ(ending.Action, WindowSession::EndAction::Quit);
  EXPECT_FALSE(ending.Error) << "a quitting window shows no box; the terminal line says it";
  EXPECT_EQ(ending.TerminalLine, "error: COM2: the programmer did not answer");

  // A fresh session is needed, as the first one has already taken a stop signal.
  WindowSession idle;
  EXPECT_TRUE(idle.StopSignalArrived());
}

// The progress bar counts only what can be counted, and a count beyond the toolkits' int is
// clamped rather than wrapped to a negative value.
TEST(ProgressBarOfTest, CountsBusyOrKeeps) {
  using Mode = ProgressBarView::Mode;
  // barDone and barTotal matter only in Count rows. Loading appears with and without a total: 0/0
  // keeps the bar as it is, 1850/5001 counts. In the last row 2^33 and 2^34 both exceed INT_MAX,
  // so each is clamped on its own and the two become equal.
  const struct {
    CommandStage stage;
    std::uint64_t done, total;
    Mode show;
    int barDone, barTotal;
  } cases[] = {
      {CommandStage::OpeningPort, 0, 0, Mode::Busy, 0, 0},
      {CommandStage::Erasing, 0, 0, Mode::Busy, 0, 0},
      {CommandStage::Loading, 0, 0, Mode::Keep, 0, 0},
      {CommandStage::Loading, 1850, 5001, Mode::Count, 1850, 5001},
      {CommandStage::Uploading, 5001, 5001, Mode::Count, 5001, 5001},
      {CommandStage::Finished, 3, 3, Mode::Count, 3, 3},
      {CommandStage::Loading, 1ull << 33, 1ull << 34, Mode::Count, INT_MAX, INT_MAX},
  };
  for (const auto& c : cases) {
    CommandProgress progress;
    progress.Stage = c.stage;
    progress.Done = c.done;
    progress.Total = c.total;
    const ProgressBarView bar = ProgressBarOf(progress);
    // All rows share this line, so the stage and counts are streamed to tell which one failed.
    EXPECT_EQ(bar.Show, c.show) << static_cast<int>(c.stage) << " " << c.done << "/" << c.total;
    // In the other modes the numbers are left open, and the test does not pin them.
    if (bar.Show == Mode::Count) {
      EXPECT_EQ(bar.Done, c.barDone);
      EXPECT_EQ(bar.Total, c.barTotal);
    }
  }
}

}  // namespace
