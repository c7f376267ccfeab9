#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "base/test_entry.h"

namespace proctor {

/// Sorts `tests` by full name with test_name_less (byte order, the cases
/// of a parameterised test by index), the tests registered at run time
/// after them in the order registered (TestEntry::sequence): the order of
/// a run that is not shuffled.
void order_by_name(std::vector<const TestEntry*>& tests);

/// The key by which a run shuffled with `seed` orders the test `name`:
///
///   key = mix(mix(seed) ^ fnv1a(name))
///
/// where fnv1a is 64-bit FNV-1a over the bytes of the name (offset basis
/// 0xcbf29ce484222325, prime 0x100000001b3) and mix is the SplitMix64 step:
///
///   z += 0x9e3779b97f4a7c15
///   z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9
///   z = (z ^ (z >> 27)) * 0x94d049bb133111eb
///   mix(z) = z ^ (z >> 31)
///
/// with all arithmetic modulo 2^64. It depends on nothing but the seed and
/// the name, so a seed gives the same order on every machine, and two tests
/// keep their relative order whatever else is selected.
std::uint64_t shuffle_key(std::uint64_t seed, std::string_view name);

/// Sorts `tests` by ascending shuffle_key(seed, name), equal keys by name.
void order_by_shuffle(std::vector<const TestEntry*>& tests, std::uint64_t seed);

}  // namespace proctor
