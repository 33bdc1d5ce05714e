#pragma once
// The main window as the program makes it, cleared, in a program environment of
// its own (program folder, database, data module), for the window's tests.
#include <gtest/gtest.h>

#include <memory>

#include "app/Main.h"
#include "platform/ErrorBox.h"
#include "tests/app/MainTestSupport.h"

namespace ondrevel::testing {

class MainWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setApplicationTitle(kApplicationTitle);
    environment = std::make_unique<ProgramEnvironment>();
    window = std::make_unique<TfrmMain>();
    frmMain = window.get();
    window->ClearForm();
  }
  void TearDown() override {
    window.reset();
    environment.reset();
  }

  std::unique_ptr<ProgramEnvironment> environment;
  std::unique_ptr<TfrmMain> window;
};

}  // namespace ondrevel::testing
