#include "upload.h"

#include "answer_reader.h"
#include "serial/serial_link.h"

UploadReport UploadImage(const UploadControl& control) {
  using namespace SerialLink;
  FailedAddress = 0;
  MismatchCount = 0;
  UploadReport report;
  report.Total = UploadTotal();
  AnswerReader answers(report.Total);
  const CommandTrace* trace = control.Trace;
  if (trace != nullptr && trace->Pair) answers.TracePairs(trace->Pair);
  const auto step = [&](TraceStep which, double fromMs, std::string detail = {}) {
    if (trace != nullptr && trace->Step) trace->Step({which, fromMs, ClockElapsedMs(), std::move(detail)});
  };
  for (std::uint32_t a = 0; a < report.Total; ++a) {
    if (control.Stop != nullptr && control.Stop->load(std::memory_order_relaxed)) {
      report.Stopped = true;
      break;
    }
    const double before = ClockElapsedMs();
    answers.BeforePair();
    if (PortLost()) break;
    const double from = ClockElapsedMs();
    PortWriteByte(CmdProgram);
    if (!PortLost()) PortWriteByte(ImageBuffer[a]);
    if (PortLost()) break;
    report.Sent = a + 1;
    answers.AfterPair({.Address = a, .Data = ImageBuffer[a], .FromMs = from, .SentMs = ClockElapsedMs()});
    if (a == 0) step(TraceStep::FirstPair, before, answers.Echoed(0) ? "echoed" : "not echoed");
    if (PortLost()) break;
    ClockWaitMs(5);
    if (control.Progress) control.Progress(report.Sent, report.Total, answers.Failures());
  }
  // Nothing more goes to a port that went away. Pairs still open are judged once their windows
  // have closed, after the end byte.
  const double ending = ClockElapsedMs();
  const bool endSent = !PortLost();
  if (endSent) PortWriteByte(CmdEnd);
  answers.Finish();
  step(TraceStep::End, ending,
       !endSent ? "not sent: the port went away" : report.Stopped ? "sent after a stop" : "");
  for (std::uint32_t a = 0; a < report.Sent; ++a) {
    if (answers.Echoed(a)) {
      if (answers.Late(a)) ++report.Late;
      continue;
    }
    FailedAddress = static_cast<std::int32_t>(a);
    ++MismatchCount;
    report.Failed.push_back(static_cast<std::uint16_t>(a));
  }
  report.PortLost = PortLost();
  return report;
}
