// A suite that uses mocks (MOCK_CASE 1: a mock method; 2: an expected call
// on a hand-written class) must not compile, and must say why.
#include <gmock/gmock.h>

struct Turtle {
  virtual ~Turtle() = default;
  virtual void PenUp() = 0;
};

#if MOCK_CASE == 1
struct MockTurtle : Turtle {
  MOCK_METHOD(void, PenUp, (), (override));
};
#else
struct FakeTurtle : Turtle {
  void PenUp() override {}
};
TEST(Mocks, ExpectsACall) {
  FakeTurtle turtle;
  EXPECT_CALL(turtle, PenUp()).Times(1);
  turtle.PenUp();
}
#endif
