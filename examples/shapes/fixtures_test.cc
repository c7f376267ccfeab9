// Fixtures: members in scope, a fresh fixture for each test, the
// destructor run however the body ends, and failures in the constructor
// and the destructor.
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include <proctor/proctor.h>

namespace fixtures {

// Counts the fixtures alive in this process: each test sees one.
int g_alive = 0;

struct Journal {
  Journal() { ++g_alive; }
  ~Journal() {
    --g_alive;
    std::printf("journal closed with %zu entries\n", entries.size());
  }
  Journal(const Journal&) = delete;
  Journal& operator=(const Journal&) = delete;

  void add(std::string entry) { entries.push_back(std::move(entry)); }
  std::vector<std::string> entries;
};

PROCTOR_TEST_F(Journal, starts_empty) {
  PROCTOR_ASSERT_EQ(g_alive, 1);
  PROCTOR_ASSERT(entries.empty());
}

PROCTOR_TEST_F(Journal, adds_entries, PROCTOR_TIMEOUT(2.5)) {
  add("first");
  add("second");
  PROCTOR_ASSERT_EQ(entries.size(), 2u);
}

namespace failing {

PROCTOR_TEST_F(Journal, body_fails_and_the_destructor_runs) {
  add("only");
  PROCTOR_ASSERT_EQ(entries.size(), 3u);
}

PROCTOR_TEST_F(Journal, body_throws) {
  add("only");
  throw std::runtime_error("disk full");
}

struct RefusesToOpen {
  RefusesToOpen() { PROCTOR_ASSERT_EQ(opened, 1); }
  int opened = 0;
};

PROCTOR_TEST_F(RefusesToOpen, constructor_asserts) { std::puts("never printed"); }

struct ThrowsOnOpen {
  ThrowsOnOpen() { throw std::invalid_argument("no such directory"); }
};

PROCTOR_TEST_F(ThrowsOnOpen, constructor_throws) { std::puts("never printed"); }

struct ChecksOnClose {
  ~ChecksOnClose() {
    PROCTOR_ASSERT_EQ(closed, 1);
    std::puts("the destructor goes on after its failed assertion");
  }
  int closed = 0;
};

PROCTOR_TEST_F(ChecksOnClose, destructor_asserts) {}

struct ThrowsOnClose {
  ~ThrowsOnClose() noexcept(false) { throw std::runtime_error("cannot flush"); }
};

PROCTOR_TEST_F(ThrowsOnClose, destructor_throws) { PROCTOR_EXPECT_EQ(1 + 1, 3); }

}  // namespace failing

}  // namespace fixtures
