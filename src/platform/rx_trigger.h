// The receive FIFO trigger of a 16550 on the 8250 driver (/sys/class/tty/ttyS1/rx_trig_bytes).
// At its default of 8 bytes a lone byte waits for the FIFO's character time-out, about four
// character times, so every answer of the programmer comes late; at 1 it comes at once.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

// Where the tty class lives: /sys/class/tty; tests point it elsewhere.
void SetTtyClassFolder(const std::filesystem::path& folder);

// Sets a device's trigger to 1 byte for as long as the object holds it, and puts the old value
// back when it ends. A port without the attribute (not a 16550 on the 8250 driver) is left alone.
class RxTrigger {
 public:
  RxTrigger() = default;
  ~RxTrigger() { Restore(); }
  RxTrigger(const RxTrigger&) = delete;
  RxTrigger& operator=(const RxTrigger&) = delete;

  void Lower(const std::string& device);
  void Restore();

 private:
  std::filesystem::path attribute_;
  std::optional<std::string> old_;  // the value to put back; set only once ours was written
};
