#include "fonts.h"

#include <QFont>
#include <QStringList>

void InstallFontSubstitutions() {
  // Lists, so the first one installed wins: Debian's DejaVu and Liberation packages both fit,
  // and at 11 px they take about the room the layout was drawn for.
  QFont::insertSubstitutions(QStringLiteral("MS Sans Serif"),
                             {QStringLiteral("DejaVu Sans"), QStringLiteral("Liberation Sans")});
  QFont::insertSubstitutions(QStringLiteral("Courier"),
                             {QStringLiteral("DejaVu Sans Mono"), QStringLiteral("Liberation Mono")});
}
