// The code under test of the coverage suite. The lines that no test
// reaches carry a "not covered" comment at their end: the coverage checks
// compare the uncovered lines that gcov and llvm-cov find with exactly
// those. Such code stays on one line, where both tools agree on what a
// line is.

#include "inventory.h"

namespace inventory {

namespace {

// Runs before main, in the harness, before any worker exists.
int opening_stock() {
  int stock = 0;
  for (int shelf = 0; shelf < 3; ++shelf) stock += 4;
  return stock;
}

// Only the test that closes the shop has so few items.
std::string low_stock() { return "low"; }

}  // namespace

const int kOpeningStock = opening_stock();

std::string stock_level(int count) {
  if (count == 0) return "empty";
  if (count < 5) return low_stock();
  return "stocked";
}

int take(int count, int wanted) {
  if (wanted > count) return 0;
  return count - wanted;
}

std::string audit_line(int count) { return "audit: " + stock_level(count); }  // not covered

int restock(int count) { return count + kOpeningStock; }  // not covered

}  // namespace inventory
