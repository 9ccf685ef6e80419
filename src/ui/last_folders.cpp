#include "last_folders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

#include "programming/command_table.h"

namespace {

// "FlashHex/LastFolder", "FlashBin/LastFolder".
QString Key(CommandKind kind) { return QString::fromLatin1(FactsOf(kind).SettingsKey) + QStringLiteral("/LastFolder"); }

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
