#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "proctor/detail/record.h"

namespace proctor {

/// A test registered at run time (detail::register_runtime_test).
struct RuntimeTest {
  std::string name;
  std::string foreign_name;
  std::string file;
  unsigned line = 0;
  detail::Attributes attributes{};
  void (*run)(std::size_t context) = nullptr;
  std::size_t context = 0;
};

/// The tests registered at run time so far, in the order registered.
std::span<const RuntimeTest> registered_runtime_tests();

}  // namespace proctor
