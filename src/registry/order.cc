#include "registry/order.h"

#include <algorithm>
#include <utility>

namespace proctor {

namespace {

std::uint64_t mix(std::uint64_t z) {
  z += 0x9e3779b97f4a7c15U;
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9U;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebU;
  return z ^ (z >> 31);
}

std::uint64_t fnv1a(std::string_view text) {
  std::uint64_t hash = 0xcbf29ce484222325U;
  for (const char c : text) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 0x100000001b3U;
  }
  return hash;
}

}  // namespace

void order_by_name(std::vector<const TestEntry*>& tests) {
  // Tests registered at run time come after the others, in the order they
  // were registered: their framework's order, which suites that share
  // state between tests rely on.
  const auto less = [](const TestEntry* a, const TestEntry* b) {
    if ((a->sequence != 0) != (b->sequence != 0)) return a->sequence == 0;
    if (a->sequence != b->sequence) return a->sequence < b->sequence;
    return test_name_less(a->name, b->name);
  };
  // Tests taken from the registry come in this order already.
  if (std::is_sorted(tests.begin(), tests.end(), less)) return;
  std::stable_sort(tests.begin(), tests.end(), less);
}

std::uint64_t shuffle_key(std::uint64_t seed, std::string_view name) {
  return mix(mix(seed) ^ fnv1a(name));
}

void order_by_shuffle(std::vector<const TestEntry*>& tests, std::uint64_t seed) {
  std::vector<std::pair<std::uint64_t, const TestEntry*>> keyed;
  keyed.reserve(tests.size());
  for (const TestEntry* test : tests) keyed.emplace_back(shuffle_key(seed, test->name), test);
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
    if (a.first != b.first) return a.first < b.first;
    return test_name_less(a.second->name, b.second->name);
  });
  for (std::size_t i = 0; i < keyed.size(); ++i) tests[i] = keyed[i].second;
}

}  // namespace proctor
