#include "driver/harness.h"
#include "driver/process.h"
#include "registry/registry.h"

// The entry point of every test executable: the tests linked into it, run
// under the harness's command line. Only running out of memory can throw
// here, and ending the process then is all that is left to do.
int main(int argc, char** argv) {  // NOLINT(bugprone-exception-escape)
  if (auto prepared = proctor::prepare_process(); !prepared) {
    proctor::report_fatal_error(prepared.error());
    proctor::exit_process(proctor::ERROR_EXIT_STATUS, proctor::Teardown::kSkip);
  }
  const auto collected = proctor::collect_linked_tests();
  // An executable with tests of its own ends as a C++ program does: its
  // static objects are destroyed and its exit handlers run, once, after the
  // report. Workers never run them; they leave by _exit.
  if (!collected) {
    proctor::report_fatal_error(proctor::FatalError{collected.error().message()});
    proctor::exit_process(proctor::ERROR_EXIT_STATUS, proctor::Teardown::kRun);
  }
  const auto& registry = collected.value();
  const auto teardown =
      registry.tests().empty() ? proctor::Teardown::kSkip : proctor::Teardown::kRun;
  const proctor::TestSuite suite(registry.tests(), registry.integration_suite());
  proctor::exit_process(proctor::harness_main(suite, argc, argv), teardown);
}
