// A test executable with a fixed table of tests that carry GoogleTest names,
// as a suite in GoogleTest's dialect registers them; built once as such a
// suite and once as a native one (PROBE_GOOGLE_TEST), so that tests can
// run both as processes.
#include "base/test_entry.h"
#include "driver/harness.h"
#include "driver/process.h"

namespace {

void passes() {}

// In name order, as a registry hands them over.
const proctor::TestEntry kTests[] = {
    {.name = "Math::Adds", .foreign_name = "Math.Adds", .body = &passes},
    {.name = "Math::DISABLED_Divides",
     .foreign_name = "Math.DISABLED_Divides",
     .ignored = true,
     .body = &passes},
    {.name = "Math::Subtracts", .foreign_name = "Math.Subtracts", .body = &passes},
    {.name = "Values::Squares[0]", .foreign_name = "Values/Squares.Square/0", .body = &passes},
    {.name = "Values::Squares[1]", .foreign_name = "Values/Squares.Square/1", .body = &passes},
};

}  // namespace

int main(int argc, char** argv) {
  if (auto prepared = proctor::prepare_process(); !prepared) {
    proctor::report_fatal_error(prepared.error());
    proctor::exit_process(proctor::ERROR_EXIT_STATUS, proctor::Teardown::kSkip);
  }
  proctor::TestSuite suite{proctor::TestTable(kTests)};
  suite.google_test = PROBE_GOOGLE_TEST != 0;
  proctor::exit_process(proctor::harness_main(suite, argc, argv), proctor::Teardown::kRun);
}
