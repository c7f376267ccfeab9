// The main of a suite in doctest's dialect that has none of its own
// (proctor::doctest_main).
#include "proctor/doctest.h"

int main(int argc, char** argv) { return ::proctor::detail::doctest::run(argc, argv); }
