#include "driver/harness.h"

// The entry point of every test executable: the tests linked into it, run
// under the harness's command line.
int main(int argc, char** argv) {
  proctor::run_linked_tests(argc, argv, proctor::Dialect::kProctor);
}
