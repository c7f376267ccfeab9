// The main of a suite in GoogleTest's dialect that has none of its own
// (proctor::gtest_main).
#include "proctor/gtest.h"

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
