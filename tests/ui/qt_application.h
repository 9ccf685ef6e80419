// Widgets need a QApplication. Each window suite includes this once; the environment creates
// the application before the first test and installs the fonts the program's entry installs.
#pragma once

#include <memory>

#include <QApplication>
#include <QSettings>
#include <gtest/gtest.h>

#include "fonts.h"
#include "test_support.h"

class QtApplicationEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    // ctest sets this; a suite started by hand should not need a display either.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    app_ = std::make_unique<QApplication>(argc_, argv_);
    // The window keeps the user's choices in its settings: the suites keep theirs apart.
    settings_ = std::make_unique<TempDir>();
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, QString::fromStdString(settings_->Path().string()));
    InstallFontSubstitutions();
  }
  void TearDown() override {
    app_.reset();
    settings_.reset();
  }

 private:
  int argc_ = 1;
  char name_[16] = "zelkaro-test";
  char* argv_[2] = {name_, nullptr};
  std::unique_ptr<QApplication> app_;
  std::unique_ptr<TempDir> settings_;
};

inline ::testing::Environment* const qtApplicationEnvironment =
    ::testing::AddGlobalTestEnvironment(new QtApplicationEnvironment);
