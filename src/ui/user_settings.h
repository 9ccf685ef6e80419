// The user's settings of the window, kept across runs (QSettings: ~/.config/Zelkaro/zelkaro.conf).
#pragma once

#include <QSettings>

inline QSettings UserSettings() { return QSettings(QStringLiteral("Zelkaro"), QStringLiteral("zelkaro")); }
