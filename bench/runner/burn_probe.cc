// Prints the median CPU time of one burn, in microseconds, over 21 calls:
// what one test of the CPU suite costs on this machine.
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

#include "work.h"

int main() {
  std::vector<long> us;
  for (std::uint64_t seed = 1; seed <= 21; ++seed) {
    timespec a{}, b{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &a);
    const std::uint64_t r = runner_work::burn(seed);
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &b);
    if (r != seed) return 1;
    us.push_back((b.tv_sec - a.tv_sec) * 1000000L + (b.tv_nsec - a.tv_nsec) / 1000);
  }
  std::nth_element(us.begin(), us.begin() + 10, us.end());
  std::printf("%ld\n", us[10]);
  return 0;
}
