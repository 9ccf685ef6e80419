// Loading a 5001-byte HEX image with its dump into the window's memo, the costliest Log.
#include <QApplication>
#include <QPlainTextEdit>
#include <cstdlib>
#include <fstream>
#include <random>

#include "hex_text.h"
#include "memo_log.h"
#include "programming/hex_loader.h"
#include "programming/input_file.h"
#include "timing.h"

using namespace bench;

int main(int argc, char* argv[]) {
  // Set before QApplication exists, because it picks its platform plugin as it is constructed; a
  // value already in the environment wins.
  if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  QPlainTextEdit memo;
  memo.resize(449, 209);
  // Keeps the document from recording each added line as an undo step.
  memo.setUndoRedoEnabled(false);
  memo.show();
  MemoLog log(memo);

  std::mt19937 random(5001);
  std::vector<std::uint8_t> image(ImageSize);
  for (auto& b : image) b = static_cast<std::uint8_t>(random());
  const auto path = std::filesystem::temp_directory_path() / "zelkaro-memo-bench.hex";
  std::ofstream(path, std::ios::binary) << HexText(image);

  std::vector<double> ms;
  for (int i = 0; i < 30; ++i) {
    // Emptying the memo stays outside the timing, and each load starts from the same single empty
    // line.
    log.Clear();
    log.AddLine("");
    InputFile file(path);
    LoadedImage loaded;
    const auto start = Clock::now();
    LoadHexFile(file, log, loaded);
    log.Flush();  // the layout the window pays for when the handler ends
    // Handles the repaints that are pending, so the sample includes them.
    app.processEvents();
    ms.push_back(MsSince(start));
  }
  std::filesystem::remove(path);
  // Of 30 samples the median is sorted element 14 and the p99 element 28, the second slowest.
  const auto s = Summarize(ms);
  return Row("load + dump 5001-byte HEX (16-byte records), window memo",
             Format("median %.2f ms, p99 %.2f ms", s.median, s.p99), "<= 30 ms", s.median <= 30)
             ? EXIT_SUCCESS
             : EXIT_FAILURE;
}
