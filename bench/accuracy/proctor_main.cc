// Times one kernel with proctor's Bencher, as a measured benchmark body
// would, and prints its figures.
//
//   proctor_accuracy KERNEL [RUNS]
//
// Each run is one full measurement (calibration, warm-up, sampling) with
// the default settings, printed as one line of tab-separated fields:
//   kernel  median_ns  spread_ns  iterations  samples  outliers

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "buffers.h"
#include "kernels.h"
#include "proctor/bench.h"

namespace {

using proctor::Bencher;

bool measure(std::string_view kernel, Bencher& timer) {
  std::uint64_t start = 1;
  std::uint64_t step = 3;
  if (kernel == "empty") {
    timer.iter([] {});
  } else if (kernel == "add_100") {
    timer.iter([&] { return accuracy::add_chain<100>(start, step); });
  } else if (kernel == "add_1000") {
    timer.iter([&] { return accuracy::add_chain<1000>(start, step); });
  } else if (kernel == "memcpy_1k" || kernel == "memcpy_64k") {
    const std::size_t bytes = kernel == "memcpy_1k" ? 1024 : 64 * 1024;
    accuracy::CopyBuffers buffers(bytes);
    timer.iter([&] { accuracy::copy_bytes(buffers.to(), buffers.from(), bytes); });
  } else {
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: %s KERNEL [RUNS]\n", argv[0]);
    return 2;
  }
  const std::string_view kernel = argv[1];
  const long runs = argc == 3 ? std::strtol(argv[2], nullptr, 10) : 1;
  if (runs < 1) {
    std::fprintf(stderr, "%s: RUNS must be a positive count\n", argv[0]);
    return 2;
  }
  for (long run = 0; run < runs; ++run) {
    Bencher timer(proctor::BenchMode::kMeasure);
    if (!measure(kernel, timer)) {
      std::fprintf(stderr, "%s: no kernel named %s\n", argv[0], argv[1]);
      return 2;
    }
    const proctor::BenchSummary& summary = *timer.summary();
    std::printf("%s\t%.4f\t%.4f\t%llu\t%zu\t%zu\n", argv[1], summary.median_ns, summary.spread_ns,
                static_cast<unsigned long long>(summary.iterations), summary.samples,
                summary.outliers);
    std::fflush(stdout);
  }
  return 0;
}
