#include "driver/harness.h"
#include "driver/process.h"

namespace {

// This executable's tests. It has none yet.
constexpr proctor::TestTable kTests{};

}  // namespace

int main(int argc, char** argv) {
  proctor::prepare_process();
  proctor::exit_process(proctor::harness_main(kTests, argc, argv));
}
