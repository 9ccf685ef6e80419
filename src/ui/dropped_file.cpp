/*
 * Turns dropped URLs into local paths and leaves the choice of command to CommandForDroppedFiles.
 */
#include "dropped_file.h"

#include <vector>

#include <QFile>
#include <QMimeData>
#include <QUrl>

bool CarriesFiles(const QMimeData& data) {
  if (!data.hasUrls()) return false;
  for (const QUrl& url : data.urls())
    if (url.isLocalFile()) return true;
  return false;
}

std::variant<DroppedCommand, std::string> CommandForDrop(const QMimeData& data) {
  const QList<QUrl> urls = data.urls();
  if (urls.size() == 1 && !urls.front().isLocalFile()) return DropOneFileText() + " from this computer.";
  std::vector<std::filesystem::path> paths;
  // Among several URLs, one that is not local becomes an empty path, so the count stays right.
  for (const QUrl& url : urls) paths.emplace_back(QFile::encodeName(url.toLocalFile()).toStdString());
  return CommandForDroppedFiles(paths);
}
