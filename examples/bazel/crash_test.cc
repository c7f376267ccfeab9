#include <csignal>

#include <proctor/proctor.h>

#include "calendar.h"

namespace crashing {

PROCTOR_TEST(march_has_31_days) { PROCTOR_ASSERT_EQ(calendar::days_in_month(2023, 3), 31); }

// Dies by a signal, as a test that follows a dangling pointer would.
PROCTOR_TEST(dies_by_a_signal) { std::raise(SIGSEGV); }

PROCTOR_TEST(june_has_30_days) { PROCTOR_ASSERT_EQ(calendar::days_in_month(2023, 6), 30); }

}  // namespace crashing
