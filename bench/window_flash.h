// "Flash bin" as the user runs it in the window: the command on the runner's worker, the
// window applying the dump and repainting its progress, and a timer on the GUI thread that
// records how late it fires, so the longest stall of the GUI thread is known.
#pragma once

#include <filesystem>

class ProgrammerSim;

// An upload as the programmer received it.
struct UploadTiming {
  double TotalMs = 0;       // from the first program pair to the end byte
  double MedianPairMs = 0;  // from one program pair to the next: the host's pace, unmoved by a few stalls
  double P99PairMs = 0;     // the slow pairs: stalls of the host, or of the machine
};

// The last run in the simulator's trace.
UploadTiming UploadTimingInTrace(const ProgrammerSim& sim);

struct WindowFlashTimes {
  UploadTiming Upload;
  double LongestStallMs = 0;  // the longest the GUI thread kept a 5 ms timer waiting beyond its time
  bool AllEchoedBack = false;
};

// Needs a QApplication. The window's COM2 is the simulator.
WindowFlashTimes FlashBinThroughTheWindow(ProgrammerSim& sim, const std::filesystem::path& file);
