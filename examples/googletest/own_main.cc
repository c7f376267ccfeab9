// A GoogleTest suite with its own main, as many have: it prints a banner,
// initialises GoogleTest and runs the tests.
#include <cstdio>

#include "gtest/gtest.h"

TEST(OwnMain, Passes) { EXPECT_EQ(1 + 1, 2); }

TEST(OwnMain, Fails) { EXPECT_EQ(1 + 1, 3) << "arithmetic is off"; }

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  std::printf("banner before the tests\n");
  return RUN_ALL_TESTS();
}
