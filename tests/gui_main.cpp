// Runs the GUI tests inside one application object, as the program does.
#include <gtest/gtest.h>

#include "app.h"

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  toolkit::App app;
  return RUN_ALL_TESTS();
}
