/*
 * Times an upload started from the window's own button and works its figures out of the
 * simulator's trace. The form runs unattended while a 5 ms timer on the same thread measures how
 * late it fires. The trace is read after the wait for the command and for the simulator's run to
 * end, because the figures need the end byte as well.
 */
#include "window_flash.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <vector>

#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "form1.h"
#include "programmer_sim.h"

WindowFlashTimes FlashBinThroughTheWindow(ProgrammerSim& sim, const std::filesystem::path& file) {
  setenv("ZELKARO_COM2", sim.SlavePath().c_str(), 1);
  TForm1 form;
  form.ChooseFile = [&](const char*) -> std::optional<std::filesystem::path> { return file; };
  form.ShowError = [](const std::string&) {};
  form.show();
  QTest::qWait(100);  // shown and painted once

  constexpr int IntervalMs = 5;
  QElapsedTimer clock;
  QTimer probe;
  probe.setTimerType(Qt::PreciseTimer);
  probe.setInterval(IntervalMs);
  double longest = 0;
  qint64 last = 0;
  QObject::connect(&probe, &QTimer::timeout, [&] {
    const qint64 now = clock.nsecsElapsed();
    // Ticks at 10 and 42 ms give 42 - 10 - 5 = 27 ms of stall.
    longest = std::max(longest, (now - last) / 1e6 - IntervalMs);
    last = now;
  });
  clock.start();
  probe.start();
  form.FlashBin->click();
  const int runs = sim.CompletedRuns();
  const bool ended = QTest::qWaitFor([&] { return !form.CommandRunning(); }, 10 * 60 * 1000);
  probe.stop();
  sim.WaitForCompletedRuns(runs + 1, std::chrono::seconds(5));

  WindowFlashTimes times;
  times.Upload = UploadTimingInTrace(sim);
  times.LongestStallMs = longest;
  times.AllEchoedBack = ended && form.Label1->text() == QStringLiteral(" ");
  return times;
}

UploadTiming UploadTimingInTrace(const ProgrammerSim& sim) {
  const auto trace = sim.Trace();
  // The last run: from its erase byte on (an erase follows the previous run's end byte).
  std::size_t erase = 0;
  // In a pair, 0xFF as data follows the pair's 0x01, not a 0x00, so it is not taken for an erase.
  for (std::size_t i = 0; i < trace.size(); ++i)
    if (trace[i].Byte == 0xFF && (i == 0 || trace[i - 1].Byte == 0x00)) erase = i;
  UploadTiming timing;
  if (erase + 2 >= trace.size()) return timing;
  timing.TotalMs = static_cast<double>(trace.back().Micros - trace[erase + 1].Micros) / 1000.0;
  std::vector<double> pairs;
  // With the erase at 0, pairs start at 1, 3, 5 and so on, and the end byte is last; i + 1 < size
  // leaves it out, so 5001 pairs give 5000 gaps.
  for (std::size_t i = erase + 3; i + 1 < trace.size(); i += 2)
    pairs.push_back(static_cast<double>(trace[i].Micros - trace[i - 2].Micros) / 1000.0);
  if (!pairs.empty()) {
    std::sort(pairs.begin(), pairs.end());
    timing.MedianPairMs = pairs[pairs.size() / 2];
    timing.P99PairMs = pairs[pairs.size() * 99 / 100];
  }
  return timing;
}
