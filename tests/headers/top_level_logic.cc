// `&&` and `||` at the top of a checked expression would apply to the
// captured operand, not to the user's operands: they do not compile, and the
// error says to add parentheses. LOGIC_CASE selects one use; 0 compiles.

#include <proctor/proctor.h>

namespace top_level_logic {

PROCTOR_TEST(logic) {
  const bool a = true;
  const int b = 1;
#if LOGIC_CASE == 0
  PROCTOR_ASSERT((a && b == 1));
  PROCTOR_EXPECT((b == 2 || a));
#elif LOGIC_CASE == 1
  PROCTOR_ASSERT(a && b == 1);
#elif LOGIC_CASE == 2
  PROCTOR_EXPECT(b == 2 || a);
#elif LOGIC_CASE == 3
  PROCTOR_EXPECT(b == 1 && a);
#endif
}

}  // namespace top_level_logic
