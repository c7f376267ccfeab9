// Sections: the body runs once per leaf section, in a fixture too, and a
// failure names its section while the other leaves still run.
#include <cstddef>
#include <cstdio>
#include <stdexcept>
#include <vector>

#include <proctor/proctor.h>

namespace sections {

PROCTOR_TEST(vector_grows) {
  std::vector<int> v(5);
  PROCTOR_SECTION("push_back adds one") {
    v.push_back(1);
    PROCTOR_ASSERT_EQ(v.size(), 6u);
  }
  PROCTOR_SECTION("reserve keeps the size") {
    v.reserve(10);
    PROCTOR_ASSERT_EQ(v.size(), 5u);
    PROCTOR_SECTION("and grows the capacity") { PROCTOR_ASSERT_GE(v.capacity(), 10u); }
    PROCTOR_SECTION("and keeps the elements") { PROCTOR_ASSERT_EQ(v[4], 0); }
  }
}

// Each run prints the path it takes, so the order of the runs shows.
PROCTOR_TEST(runs_once_per_leaf) {
  std::printf("run:");
  PROCTOR_SECTION("a") {
    std::printf(" a");
    PROCTOR_SECTION("a1") { std::printf(" a1"); }
    PROCTOR_SECTION("a2") { std::printf(" a2"); }
  }
  PROCTOR_SECTION("b") { std::printf(" b"); }
  std::printf("\n");
}

struct Counter {
  int count = 0;
};

PROCTOR_TEST_F(Counter, fresh_fixture_for_each_section) {
  ++count;
  PROCTOR_SECTION("first") { PROCTOR_ASSERT_EQ(count, 1); }
  PROCTOR_SECTION("second") { PROCTOR_ASSERT_EQ(count, 1); }
}

namespace failing {

PROCTOR_TEST(every_leaf_runs) {
  std::vector<int> v(5);
  PROCTOR_SECTION("push_back") {
    v.push_back(1);
    PROCTOR_INFO("size before: ", 5);
    PROCTOR_ASSERT_EQ(v.size(), std::size_t{5});
  }
  PROCTOR_SECTION("reserve") {
    v.reserve(10);
    PROCTOR_SECTION("capacity") { PROCTOR_EXPECT_GE(v.capacity(), 100u); }
    PROCTOR_SECTION("throws") { (void)v.at(7); }
  }
  PROCTOR_SECTION("clear") {
    v.clear();
    PROCTOR_ASSERT(v.empty());
  }
}

PROCTOR_TEST_F(Counter, in_a_fixture) {
  PROCTOR_SECTION("passes") { PROCTOR_ASSERT_EQ(count, 0); }
  PROCTOR_SECTION("fails") { PROCTOR_ASSERT_EQ(count, 1); }
}

}  // namespace failing

}  // namespace sections
