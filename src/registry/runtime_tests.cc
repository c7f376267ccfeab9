#include "registry/runtime_tests.h"

#include <utility>

#include "proctor/detail/record.h"

namespace proctor {

namespace {

// Made by the first registration, never destroyed: the entries built from
// it view its names until the process ends. An executable that registers
// nothing allocates nothing.
std::vector<RuntimeTest>* g_runtime_tests = nullptr;

}  // namespace

std::span<const RuntimeTest> registered_runtime_tests() {
  if (g_runtime_tests == nullptr) return {};
  return *g_runtime_tests;
}

namespace detail {

void register_runtime_test(const char* name, const char* foreign_name, const char* file,
                           unsigned line, const Attributes& attributes, void (*run)(std::size_t),
                           std::size_t context) {
  RuntimeTest test;
  test.name = name;
  test.foreign_name = foreign_name != nullptr ? foreign_name : "";
  test.file = file != nullptr ? file : "";
  test.line = line;
  test.attributes = attributes;
  test.run = run;
  test.context = context;
  if (g_runtime_tests == nullptr) g_runtime_tests = new std::vector<RuntimeTest>;
  g_runtime_tests->push_back(std::move(test));
}

}  // namespace detail

}  // namespace proctor
