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
  for (std::uint32_t a = 0; a < report.Total; ++a) {
    if (control.Stop != nullptr && control.Stop->load(std::memory_order_relaxed)) {
      report.Stopped = true;
      break;
    }
    answers.BeforePair();
    if (PortLost()) break;
    const double from = ClockElapsedMs();
    PortWriteByte(CmdProgram);
    if (!PortLost()) PortWriteByte(ImageBuffer[a]);
    if (PortLost()) break;
    report.Sent = a + 1;
    answers.AfterPair({.Address = a, .Data = ImageBuffer[a], .FromMs = from, .SentMs = ClockElapsedMs()});
    if (PortLost()) break;
    ClockWaitMs(5);
    if (control.Progress) control.Progress(report.Sent, report.Total, answers.Failures());
  }
  // Nothing more goes to a port that went away. Pairs still open are judged once their windows
  // have closed, after the end byte.
  if (!PortLost()) PortWriteByte(CmdEnd);
  answers.Finish();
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
