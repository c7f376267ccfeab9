// Output, ignored and slow tests around a small text helper.

#include <chrono>
#include <cstdio>
#include <iostream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <proctor/proctor.h>

namespace text {

namespace {

std::vector<std::string_view> split(std::string_view line, char separator) {
  std::vector<std::string_view> fields;
  while (true) {
    const auto at = line.find(separator);
    fields.push_back(line.substr(0, at));
    if (at == std::string_view::npos) return fields;
    line.remove_prefix(at + 1);
  }
}

}  // namespace

PROCTOR_TEST(split_keeps_empty_fields) {
  const auto fields = split("a,,b,", ',');
  PROCTOR_ASSERT_EQ(fields.size(), 4);
  PROCTOR_ASSERT_EQ(fields[0], "a");
  PROCTOR_ASSERT_EQ(fields[1], "");
  PROCTOR_ASSERT_EQ(fields[3], "");
}

// Its output is shown only when it fails, or with --show-output.
PROCTOR_TEST(split_reports_what_it_found) {
  const auto fields = split("name=value", '=');
  std::cout << "found " << fields.size() << " fields\n";
  std::cerr << "left: " << fields[0] << '\n';
  std::printf("right: %.*s\n", static_cast<int>(fields[1].size()), fields[1].data());
  PROCTOR_ASSERT_EQ(fields[1], "value");
}

PROCTOR_TEST(split_on_tabs) {
  std::cout << "splitting a tab-separated line\n";
  std::cerr << "expecting three fields\n";
  PROCTOR_ASSERT_EQ(split("a\tb\tc", '\t').size(), 2);
}

PROCTOR_TEST(split_a_huge_file, PROCTOR_IGNORE) {
  // Left out of normal runs: run with --ignored.
  std::string line(100 << 20, 'x');
  PROCTOR_ASSERT_EQ(split(line, ',').size(), 1);
}

PROCTOR_TEST(split_slowly) {
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  PROCTOR_ASSERT_EQ(split("a b", ' ').size(), 2);
}

}  // namespace text
