// Widgets need a QApplication. Each window suite includes this once; the environment creates
// the application before the first test and installs the fonts the program's entry installs.
#pragma once

#include <memory>

#include <QApplication>
#include <gtest/gtest.h>

#include "fonts.h"

class QtApplicationEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    // ctest sets this; a suite started by hand should not need a display either.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    app_ = std::make_unique<QApplication>(argc_, argv_);
    InstallFontSubstitutions();
  }
  void TearDown() override { app_.reset(); }

 private:
  int argc_ = 1;
  char name_[16] = "zelkaro-test";
  char* argv_[2] = {name_, nullptr};
  std::unique_ptr<QApplication> app_;
};

inline ::testing::Environment* const qtApplicationEnvironment =
    ::testing::AddGlobalTestEnvironment(new QtApplicationEnvironment);
