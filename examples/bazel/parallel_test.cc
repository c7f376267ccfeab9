#include <unistd.h>

#include <proctor/proctor.h>

namespace parallel {

// Four tests of a quarter second each: with the four cores the target
// reserves they take a quarter second together.
PROCTOR_TEST(first_quarter) { usleep(250000); }
PROCTOR_TEST(second_quarter) { usleep(250000); }
PROCTOR_TEST(third_quarter) { usleep(250000); }
PROCTOR_TEST(fourth_quarter) { usleep(250000); }

}  // namespace parallel
