/*
 * Keeps the image to send in globals and writes it to the open serial port byte by byte. A loader
 * fills a LoadedImage through Store, AcceptImage copies it over the globals, and UploadImage sends
 * from them and compares each answer with the byte it sent.
 */
#include "image.h"

#include <algorithm>

#include "answer_reader.h"
#include "serial/serial_link.h"

ImageBytes ImageBuffer{};
std::uint16_t HighestAddress = 0;
std::int32_t FailedAddress = 0;
std::int32_t MismatchCount = 0;

bool LoadedImage::Store(std::uint32_t address, std::uint8_t b) {
  if (address >= ImageSize) return false;
  Bytes[address] = b;
  // The cast loses nothing, since the check above leaves at most 5000. StoredCount below counts
  // stores, so an address written twice counts twice.
  HighestAddress = std::max(HighestAddress, static_cast<std::uint16_t>(address));
  ++StoredCount;
  return true;
}

void AcceptImage(const LoadedImage& image) {
  ImageBuffer = image.Bytes;
  HighestAddress = image.HighestAddress;
}

// Never 0: HighestAddress 0 gives 1 byte, 5000 gives 5001, and anything higher is held at 5001.
std::uint32_t UploadTotal() { return std::min<std::uint32_t>(HighestAddress, ImageSize - 1) + 1; }

UploadReport UploadImage(const UploadControl& control) {
  using namespace SerialLink;
  FailedAddress = 0;
  MismatchCount = 0;
  UploadReport report;
  report.Total = UploadTotal();
  AnswerReader answers;
  for (std::uint32_t a = 0; a < report.Total; ++a) {
    if (control.Stop != nullptr && control.Stop->load(std::memory_order_relaxed)) {
      report.Stopped = true;
      break;
    }
    answers.BeforePair();
    PortWriteByte(CmdProgram);
    if (!PortLost()) PortWriteByte(ImageBuffer[a]);
    if (PortLost()) break;
    // Reached only once both bytes of the pair went out, so a port lost between them leaves this
    // address uncounted.
    report.Sent = a + 1;
    const AnswerReader::Answer answer = answers.AfterPair();
    if (answer.Late) ++report.Late;
    if (answer.Byte != ImageBuffer[a]) {
      FailedAddress = static_cast<std::int32_t>(a);
      ++MismatchCount;
      report.Failed.push_back(static_cast<std::uint16_t>(a));
    }
    if (PortLost()) break;
    ClockWaitMs(5);
    if (control.Progress) control.Progress(report.Sent, report.Total, static_cast<std::uint32_t>(MismatchCount));
  }
  // Nothing more goes to a port that went away.
  if (!PortLost()) PortWriteByte(CmdEnd);
  report.PortLost = PortLost();
  return report;
}
