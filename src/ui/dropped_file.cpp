#include "dropped_file.h"

#include <QFile>
#include <QFileInfo>
#include <QMimeData>
#include <QUrl>

#include "programming/command_texts.h"

bool CarriesFiles(const QMimeData& data) {
  if (!data.hasUrls()) return false;
  for (const QUrl& url : data.urls())
    if (url.isLocalFile()) return true;
  return false;
}

std::variant<DroppedFlashFile, std::string> FlashFileFromDrop(const QMimeData& data) {
  const QList<QUrl> urls = data.urls();
  constexpr const char* OneFile = "Drop one .hex or .bin file to flash it";
  if (urls.size() != 1) return std::string(OneFile) + "; " + std::to_string(urls.size()) + " were dropped.";
  if (!urls.front().isLocalFile()) return std::string(OneFile) + " from this computer.";
  const QString path = urls.front().toLocalFile();
  const QFileInfo info(path);
  const std::string name = EscapeControls(info.fileName().toStdString());
  if (info.isDir()) return std::string(OneFile) + "; " + name + " is a folder.";
  const QString suffix = info.suffix().toLower();
  const std::filesystem::path file(QFile::encodeName(path).toStdString());
  if (suffix == QLatin1String("hex")) return DroppedFlashFile{CommandKind::FlashHex, file};
  if (suffix == QLatin1String("bin")) return DroppedFlashFile{CommandKind::FlashBin, file};
  return std::string(OneFile) + "; " + name + " is neither.";
}
