// The coverage suite: passing tests, a failing one, and one that ends its
// process with exit(3). Its name sorts last, so a run in one process has
// run every other test when that exit ends it.

#include "inventory.h"

#include <cstdlib>
#include <string>

#include <proctor/proctor.h>

namespace inventory {

namespace {

void close_the_shop(int count) { std::exit(stock_level(count) == "low" ? 3 : 4); }

}  // namespace

PROCTOR_TEST(opening_stock_fills_three_shelves) { PROCTOR_ASSERT_EQ(kOpeningStock, 12); }

PROCTOR_TEST(an_empty_shelf) { PROCTOR_ASSERT_EQ(stock_level(0), std::string("empty")); }

PROCTOR_TEST(a_full_shelf) {
  PROCTOR_ASSERT_EQ(stock_level(kOpeningStock), std::string("stocked"));
}

// The child of the death check runs stock_level and exits through the
// exit handlers, which write its counters: zeroed at the fork, they hold
// only what the child ran, whatever this process ran before (the other
// tests, in one process), so every run counts the same.
PROCTOR_TEST(taking_more_than_there_is_leaves_none) {
  PROCTOR_ASSERT_EQ(take(3, 5), 0);
  PROCTOR_EXPECT_DIES(close_the_shop(kOpeningStock), "");
}

// Fails: take(12, 4) is 8. Its worker goes on to the next test.
PROCTOR_TEST(taking_some_leaves_the_rest) { PROCTOR_ASSERT_EQ(take(kOpeningStock, 4), 9); }

// Ends its process. A shop of two items is the only "low" one: the line
// that says so is counted only if the exit handlers write the counters.
PROCTOR_TEST(zz_closing_the_shop_exits) { close_the_shop(2); }

}  // namespace inventory
