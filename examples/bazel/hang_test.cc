#include <unistd.h>

#include <proctor/proctor.h>

#include "calendar.h"

namespace hanging {

PROCTOR_TEST(may_has_31_days) { PROCTOR_ASSERT_EQ(calendar::days_in_month(2023, 5), 31); }

// Waits for something that never comes.
PROCTOR_TEST(waits_forever) {
  for (;;) pause();
}

PROCTOR_TEST(september_has_30_days) { PROCTOR_ASSERT_EQ(calendar::days_in_month(2023, 9), 30); }

}  // namespace hanging
