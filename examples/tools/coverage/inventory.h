#pragma once

#include <string>

namespace inventory {

/// How many items a new shelf starts with.
extern const int kOpeningStock;

/// "empty", "low" (under 5) or "stocked".
std::string stock_level(int count);

/// The count after taking `wanted` items; never below zero.
int take(int count, int wanted);

/// Neither of these is tested.
std::string audit_line(int count);
int restock(int count);

}  // namespace inventory
