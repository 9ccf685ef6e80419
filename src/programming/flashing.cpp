#include "flashing.h"

#include "bin_loader.h"
#include "hex_loader.h"
#include "input_file.h"
#include "load_error.h"
#include "serial/serial_link.h"

const FlashCommand FlashHexCommand{"*.hex", LoadHexFile};
const FlashCommand FlashBinCommand{"*.bin", LoadBinFile};

namespace {

// An emptied memo still shows one empty line; both dumps start from that state.
void ClearForDump(Log& log) {
  log.Clear();
  log.AddLine("");
}

}  // namespace

FlashOutcome RunFlashingSequence(const FlashCommand& command, const char* portMode, FlashingUi& ui) {
  using namespace SerialLink;
  PortSession port(portMode);
  ClockWaitMs(200);
  const auto chosen = ui.ChooseFile(command.Pattern);
  if (!chosen) return FlashOutcome::Cancelled;

  // The whole file is read and accepted before the chip is erased, so a file that cannot be
  // used leaves the chip as it was.
  LoadedImage image;
  {
    InputFile file(*chosen);
    ClearForDump(ui.log);
    command.Load(file, ui.log, image);
    if (image.StoredCount == 0) throw LoadError(file.Name() + " contains no data");
  }
  AcceptImage(image);

  PortWriteByte(CmdErase);
  ClockWaitMs(20);
  UploadImage();
  ui.ShowFailedAddress(FailedAddressCaption());
  return port.Opened ? FlashOutcome::Uploaded : FlashOutcome::UploadedWithoutPort;
}

bool EraseCommand(const char* portMode) {
  SerialLink::PortSession port(portMode);
  SerialLink::PortWriteByte(CmdErase);
  return port.Opened;
}

std::string FailedAddressCaption() { return MismatchCount > 0 ? std::to_string(FailedAddress) : " "; }

std::string UploadSummary() {
  std::string summary = std::to_string(HighestAddress + 1) + " bytes sent, ";
  if (MismatchCount == 0) return summary + "all echoed back";
  return summary + std::to_string(MismatchCount) + " not echoed back, the last at address " +
         std::to_string(FailedAddress);
}
