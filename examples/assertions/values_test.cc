// How failed checks print values: containers, nested, long, pairs and
// tuples, optionals and variants, floating-point numbers, structs field by
// field, and character pointers compared by address. Every test under
// `failing` fails on purpose.

#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

#include <proctor/proctor.h>

namespace values {

namespace {

std::vector<int> squares(int count) {
  std::vector<int> out;
  for (int i = 0; i < count; ++i) out.push_back(i * i);
  return out;
}

}  // namespace

PROCTOR_TEST(containers_compare_by_value) {
  PROCTOR_ASSERT(squares(3) == std::vector<int>{0, 1, 4});
  PROCTOR_ASSERT(std::map<int, std::string>{{1, "a"}} == std::map<int, std::string>{{1, "a"}});
  PROCTOR_ASSERT(std::make_pair(1, 'x') < std::make_pair(2, 'a'));
}

namespace failing {

PROCTOR_TEST(containers) {
  PROCTOR_EXPECT(squares(3) == std::vector<int>{0, 1, 2});
  PROCTOR_EXPECT(std::vector<std::vector<int>>{{1}, {}} == std::vector<std::vector<int>>{{1}});
  PROCTOR_EXPECT(std::map<int, std::string>{{1, "a"}} == std::map<int, std::string>{{1, "b"}});
  PROCTOR_EXPECT(squares(40) == squares(39));
}

PROCTOR_TEST(pairs_optionals_and_variants) {
  const std::optional<int> none;
  const std::variant<int, std::string> text = std::string("held");
  PROCTOR_EXPECT(std::make_tuple(1, "two", 3.5) == std::make_tuple(1, "two", 4.5));
  PROCTOR_EXPECT(none == 3);
  PROCTOR_EXPECT(std::optional<std::string>("a") == std::nullopt);
  PROCTOR_EXPECT(text == std::variant<int, std::string>(4));
}

PROCTOR_TEST(floating_point) {
  PROCTOR_EXPECT(0.1 + 0.2 == 0.3);
  PROCTOR_EXPECT(1.0f / 3 == 0.33f);
}

// A struct without operator<< prints field by field; a class whose fields
// are private prints its bytes.
struct Route {
  int id;
  std::string name;
  std::vector<int> stops;
  friend bool operator==(const Route&, const Route&) = default;
};

class Handle {
 public:
  explicit Handle(int id) : id_(id) {}
  friend bool operator==(const Handle&, const Handle&) = default;

 private:
  int id_;
};

PROCTOR_TEST(structs_and_character_pointers) {
  PROCTOR_EXPECT_EQ((Route{1, "north", {2, 3}}), (Route{1, "south", {2, 3}}));
  PROCTOR_EXPECT_EQ(Handle(7), Handle(8));
  const char* literal = "ab";
  const std::string copy = "ab";
  PROCTOR_EXPECT_EQ(literal, copy.c_str());
}

struct Doubling {
  int input;
  int twice;
};
constexpr Doubling kDoublings[] = {{2, 4}, {3, 7}};

// The second row is wrong: its failure names the row.
PROCTOR_TEST_CASES(rows_are_structs, row, kDoublings) {
  PROCTOR_EXPECT_EQ(row.input * 2, row.twice);
}

}  // namespace failing

}  // namespace values
