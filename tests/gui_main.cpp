// Runs the GUI tests inside one application object, as the program does.
// They run offscreen, on the tests' screen of 1600 x 1000, unless told
// otherwise, also when the test binary is only asked for its list of tests
// at build time.
#include <gtest/gtest.h>

#include <QtGlobal>

#include "toolkit/app.h"

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" KESTRUNE_OFFSCREEN_SCREEN);
  toolkit::App app;
  return RUN_ALL_TESTS();
}
