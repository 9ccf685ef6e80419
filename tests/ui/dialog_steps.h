// Acting on the window's real file dialog from inside its own event loop, as a user would.
#pragma once

#include <cstddef>
#include <functional>
#include <vector>

#include <QFileDialog>
#include <QLineEdit>
#include <QString>
#include <QTest>
#include <QTimer>

#include "form1.h"
#include "test_window.h"

using DialogStep = std::function<void(QFileDialog&)>;

// Runs inside the dialog's own event loop: each time OpenDialog1 is up, the next step acts on
// it. Every step but the last closes the dialog, so the next one meets it when it comes back.
// The window builds the dialog when a command first asks for a file: it is looked up each time.
inline void WhenDialogShows(TForm1& form, std::vector<DialogStep> steps) {
  auto* poll = new QTimer(&form);
  QObject::connect(poll, &QTimer::timeout, &form, [&form, poll, steps, next = std::size_t{0}]() mutable {
    auto* dialog = form.findChild<QFileDialog*>(QStringLiteral("OpenDialog1"));
    if (dialog == nullptr || !dialog->isVisible()) return;
    if (next + 1 == steps.size()) {
      poll->stop();
      poll->deleteLater();
    }
    steps[next++](*dialog);
  });
  poll->start(1);
}

// Null when the dialog has no such field; nothing may throw inside the dialog's event loop.
inline QLineEdit* FileNameField(QFileDialog& dialog) {
  return dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
}

// As a user would: what the field shows goes to seen, then the name is typed and Enter pressed.
inline DialogStep TypeAndEnter(QString* seen, const QString& typed) {
  return [seen, typed](QFileDialog& dialog) {
    QLineEdit* field = FileNameField(dialog);
    if (field == nullptr) return dialog.reject();
    *seen = field->text();
    if (!typed.isNull()) field->setText(typed);
    QTest::keyClick(field, Qt::Key_Return);
  };
}

