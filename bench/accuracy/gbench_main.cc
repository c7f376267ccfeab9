// The same kernels as proctor_main.cc under Google Benchmark, with the
// idioms its users write: DoNotOptimize on results, nothing else in the
// loop. run.sh runs it with repetitions and reads the median aggregate.

#include <benchmark/benchmark.h>

#include <cstdint>

#include "buffers.h"
#include "kernels.h"

namespace {

void empty(benchmark::State& state) {
  for (auto _ : state) {
  }
}

template <int N>
void add_chain(benchmark::State& state) {
  std::uint64_t start = 1;
  std::uint64_t step = 3;
  for (auto _ : state) benchmark::DoNotOptimize(accuracy::add_chain<N>(start, step));
}

void copy(benchmark::State& state) {
  const auto bytes = static_cast<std::size_t>(state.range(0));
  accuracy::CopyBuffers buffers(bytes);
  for (auto _ : state) accuracy::copy_bytes(buffers.to(), buffers.from(), bytes);
}

}  // namespace

BENCHMARK(empty)->Name("empty");
BENCHMARK(add_chain<100>)->Name("add_100");
BENCHMARK(add_chain<1000>)->Name("add_1000");
BENCHMARK(copy)->Name("memcpy_1k")->Arg(1024);
BENCHMARK(copy)->Name("memcpy_64k")->Arg(64 * 1024);

BENCHMARK_MAIN();
