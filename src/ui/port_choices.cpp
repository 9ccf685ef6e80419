/*
 * Keeps one settings string per port number, under a key built from that number.
 */
#include "port_choices.h"

#include "user_settings.h"

namespace {

// "Ports/Button1", "Ports/Button2".
QString Key(int port) { return QStringLiteral("Ports/Button%1").arg(port); }

}  // namespace

std::string RememberedPortChoice(int port) { return UserSettings().value(Key(port)).toString().toStdString(); }

void RememberPortChoice(int port, const std::string& identity) {
  // Removing the key makes the next read return an empty string.
  if (identity.empty())
    UserSettings().remove(Key(port));
  else
    UserSettings().setValue(Key(port), QString::fromStdString(identity));
}
