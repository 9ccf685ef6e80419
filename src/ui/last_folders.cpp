#include "last_folders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "programming/command_table.h"
#include "user_settings.h"

namespace {

// "FlashHex/LastFolder", "FlashBin/LastFolder".
QString Key(CommandKind kind) { return QString::fromLatin1(FactsOf(kind).SettingsKey) + QStringLiteral("/LastFolder"); }

}  // namespace

QString LastFolder(CommandKind kind) {
  const QString folder = UserSettings().value(Key(kind)).toString();
  // A folder since removed or renamed: home, rather than whatever the dialog would make of it.
  return !folder.isEmpty() && QFileInfo(folder).isDir() ? folder : QDir::homePath();
}

void RememberFolder(CommandKind kind, const std::filesystem::path& file) {
  const QFileInfo info(QFile::decodeName(QByteArray::fromStdString(file.string())));
  UserSettings().setValue(Key(kind), info.absolutePath());
}
