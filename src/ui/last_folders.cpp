#include "last_folders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

namespace {

QString Key(CommandKind kind) {
  return kind == CommandKind::FlashHex ? QStringLiteral("FlashHex/LastFolder") : QStringLiteral("FlashBin/LastFolder");
}

QSettings Settings() { return QSettings(QStringLiteral("Zelkaro"), QStringLiteral("zelkaro")); }

}  // namespace

QString LastFolder(CommandKind kind) {
  const QString folder = Settings().value(Key(kind)).toString();
  // A folder since removed or renamed: home, rather than whatever the dialog would make of it.
  return !folder.isEmpty() && QFileInfo(folder).isDir() ? folder : QDir::homePath();
}

void RememberFolder(CommandKind kind, const std::filesystem::path& file) {
  const QFileInfo info(QFile::decodeName(QByteArray::fromStdString(file.string())));
  Settings().setValue(Key(kind), info.absolutePath());
}
