// The window as drawn: names, kinds, captions, geometry, tab order and fonts.
#include <QApplication>
#include <QFileDialog>
#include <QFontInfo>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStringList>
#include <gtest/gtest.h>

#include "dialog_steps.h"
#include "form1.h"
#include "qt_application.h"
#include "test_window.h"

namespace {

// The window asks for fonts that may not be installed, and the system substitutes others. Either
// family of each list is accepted as the substitute.
const QStringList SansFonts{"DejaVu Sans", "Liberation Sans"};
const QStringList MonoFonts{"DejaVu Sans Mono", "Liberation Mono"};

// The ports are declared before the window, which looks for them as it starts, and the reference
// comes after the window it refers to.
class Form1Controls : public ::testing::Test {
 protected:
  TestPorts ports{true, true};
  RecordingWindow window;
  TForm1& form = window.form;
};

TEST_F(Form1Controls, WindowCaptionPlaceAndBackground) {
  // The place of the frame is settled only once the window is on screen, so it is shown before
  // being measured.
  form.show();
  EXPECT_EQ(form.objectName(), "Form1");
  // Compares the characters. EXPECT_EQ on two C strings would compare their addresses.
  EXPECT_STREQ(form.metaObject()->className(), "TForm1");
  EXPECT_EQ(form.windowTitle(), "Zelkaro");
  EXPECT_EQ(form.size(), QSize(484, 271));
  EXPECT_EQ(form.frameGeometry().topLeft(), QPoint(205, 129));
  // Fixed size: the controls keep their places, so neither sizing nor maximize would help.
  EXPECT_EQ(form.minimumSize(), QSize(484, 271));
  // Equal minimum and maximum sizes are what makes the window fixed.
  EXPECT_EQ(form.maximumSize(), QSize(484, 271));
  EXPECT_FALSE(form.windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
  EXPECT_TRUE(form.windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
  EXPECT_TRUE(form.autoFillBackground());
  EXPECT_EQ(form.palette().color(QPalette::Window), QApplication::palette().color(QPalette::Button));
}

struct ButtonCase {
  const char* name;
  const char* caption;
  QRect geometry;
};

TEST_F(Form1Controls, PushButtonsAreWhereTheyWereDrawn) {
  // The ampersand marks the access key and is part of the text Qt returns. In numbers: a button at
  // 16 that is 89 wide ends at 105, the next starts at 120, and the same 15 px gap follows it.
  for (const ButtonCase& c : {ButtonCase{"FlashHex", "&Flash hex", {16, 232, 89, 25}},
                              ButtonCase{"FlashBin", "Flash &bin", {120, 232, 89, 25}},
                              ButtonCase{"Erase", "&Erase", {224, 232, 89, 25}}}) {
    auto* button = Child<QPushButton>(form, c.name);
    EXPECT_EQ(button->text(), c.caption) << c.name;
    EXPECT_EQ(button->geometry(), c.geometry) << c.name;
  }
}

TEST_F(Form1Controls, RadioButtonsKeepPlaceAndWidthAndShowTheirText) {
  struct RadioCase {
    const char* name;
    const char* caption;
    QPoint position;
    int width;
  };
  // The first button ends at 336 + 56 = 392, exactly where the second begins. Widening the first
  // would make it overlap its neighbour.
  for (const RadioCase& c : {RadioCase{"RadioButton1", "COM1", {336, 240}, 56},
                             RadioCase{"RadioButton2", "COM2", {392, 240}, 57}}) {
    auto* radio = Child<QRadioButton>(form, c.name);
    EXPECT_EQ(radio->text(), c.caption) << c.name;
    // Only place and width are fixed. The height depends on the installed font, so it is worked
    // out from the size hint below: a hint of 17 gives 17, a hint of 6 still gives 9.
    EXPECT_EQ(radio->pos(), c.position) << c.name;
    EXPECT_EQ(radio->width(), c.width) << c.name;
    // Taller than the drawn 9 px only as far as the text needs.
    EXPECT_EQ(radio->height(), std::max(9, radio->sizeHint().height())) << c.name;
    EXPECT_TRUE(radio->autoExclusive()) << c.name;
    EXPECT_EQ(radio->parentWidget(), &form) << c.name;  // one group: the same parent
  }
}

TEST_F(Form1Controls, LabelStartsAsOneSpaceSizedToItsText) {
  auto* label = Child<QLabel>(form, "Label1");
  // Idle is a single space, not an empty text, and the label returns to it after a run without
  // failures.
  EXPECT_EQ(label->text(), " ");
  EXPECT_EQ(label->pos(), QPoint(352, 256));
  // The size follows the text, so a longer caption needs the label to be resized with it.
  EXPECT_EQ(label->size(), label->sizeHint());
}

TEST_F(Form1Controls, MemoWrapsHasNoScrollBarsAndIsEditable) {
  auto* memo = Child<QPlainTextEdit>(form, "Memo1");
  EXPECT_EQ(memo->geometry(), QRect(16, 16, 449, 209));
  EXPECT_EQ(memo->lineWrapMode(), QPlainTextEdit::WidgetWidth);
  // Hiding the bars does not stop the view from scrolling: the Log still follows a long dump down
  // to its end.
  EXPECT_EQ(memo->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
  EXPECT_EQ(memo->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
  EXPECT_FALSE(memo->isReadOnly());
}

TEST_F(Form1Controls, FontsResolveToInstalledOnesAtElevenPixels) {
  const QFontInfo windowFont(form.font());
  // font() gives the family that was asked for, QFontInfo the one actually used. The two are
  // checked separately because they may differ.
  EXPECT_EQ(form.font().family(), "MS Sans Serif");
  EXPECT_EQ(windowFont.pixelSize(), 11);
  EXPECT_TRUE(SansFonts.contains(windowFont.family())) << windowFont.family().toStdString();
  for (const char* name : {"FlashHex", "FlashBin", "Erase", "RadioButton1", "RadioButton2", "Label1"})
    EXPECT_EQ(QFontInfo(Child<QWidget>(form, name)->font()).pixelSize(), 11) << name;

  auto* memo = Child<QPlainTextEdit>(form, "Memo1");
  const QFontInfo memoFont(memo->font());
  EXPECT_EQ(memo->font().family(), "Courier");
  EXPECT_EQ(memoFont.pixelSize(), 11);
  // The dump is laid out in columns, which line up only in a font of fixed width.
  EXPECT_TRUE(memoFont.fixedPitch());
  EXPECT_TRUE(MonoFonts.contains(memoFont.family())) << memoFont.family().toStdString();
}

TEST_F(Form1Controls, ProgressBarSitsInTheFreeStripAndIsHiddenWhenIdle) {
  form.show();
  auto* progress = Child<QProgressBar>(form, "ProgressBar1");
  // isHidden() reports the bar's own state. isVisible() would also be false merely because the
  // window is not shown.
  EXPECT_TRUE(progress->isHidden());
  EXPECT_TRUE(form.rect().contains(progress->geometry())) << "inside the client area";
  // Rectangles that only touch do not intersect, so the bar may sit directly against a neighbour.
  for (const char* name : {"FlashHex", "FlashBin", "Erase", "Memo1", "RadioButton1", "RadioButton2", "Label1"})
    EXPECT_FALSE(progress->geometry().intersects(Child<QWidget>(form, name)->geometry())) << name;
  EXPECT_EQ(progress->focusPolicy(), Qt::NoFocus) << "the tab order stays as drawn";
}

TEST_F(Form1Controls, TabOrderFollowsTheDrawing) {
  // Not the order from left to right: the Log comes second, and Erase comes before Flash bin
  // although it stands to its right.
  const QStringList controls{"FlashHex", "Memo1", "RadioButton1", "RadioButton2", "Erase", "FlashBin"};
  QStringList order;
  QWidget* first = Child<QWidget>(form, "FlashHex");
  QWidget* widget = first;
  // The focus chain is a ring, so the walk ends when it is back at its first widget. The limit
  // keeps a broken chain from looping for ever.
  for (int steps = 0; steps < 1000; ++steps) {
    // The chain also holds widgets that are not in the list, such as inner parts of the Log, so
    // those are skipped.
    if (controls.contains(widget->objectName())) order << widget->objectName();
    widget = widget->nextInFocusChain();
    if (widget == first) break;
  }
  EXPECT_EQ(order, controls);
  // Tab leaves the memo instead of typing a tab into it.
  EXPECT_TRUE(Child<QPlainTextEdit>(form, "Memo1")->tabChangesFocus());
}

// Built when a command first asks for a file, not with the window: it costs more than the
// rest of the window's start-up.
TEST_F(Form1Controls, OpenDialogIsQtsOwnWithoutFiltersOrSuffixAndBuiltOnFirstUse) {
  // Checked before the first command, since a dialog built along with the window would already be
  // found here.
  EXPECT_EQ(form.findChild<QFileDialog*>(QStringLiteral("OpenDialog1")), nullptr);
  bool shown = false;
  WhenDialogShows(form, {[&](QFileDialog& open) {
    shown = true;
    open.reject();
  }});
  form.FlashHex->click();
  ASSERT_TRUE(WaitForCommandEnd(form));
  // Makes sure the dialog really opened. Otherwise the checks below could say nothing about its
  // first use.
  ASSERT_TRUE(shown);
  auto* dialog = Child<QFileDialog>(form, "OpenDialog1");
  // Qt's own dialog is made of widgets, so the tests can find its name field and type into it. A
  // native one would be out of their reach.
  EXPECT_TRUE(dialog->testOption(QFileDialog::DontUseNativeDialog));
  EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptOpen);
  EXPECT_TRUE(dialog->defaultSuffix().isEmpty());
  // No title of its own: what a fresh dialog has.
  const QFileDialog fresh;
  // Compared with a new dialog instead of a fixed text, because the default title belongs to Qt.
  EXPECT_EQ(dialog->windowTitle(), fresh.windowTitle());
}

}  // namespace
