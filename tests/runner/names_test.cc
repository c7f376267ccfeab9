/*
 * Checks how the records left by test declarations become the sorted, named entries of a registry.
 * The helper functions here build records by hand, giving each a scope string such as a compiler
 * would write; a test then passes an array of pointers to them to collect_tests, which returns
 * either a Registry or an error describing two entries of one name. The records are locals, and
 * they stay alive in the test for as long as the result is examined. The first and last tests
 * check the two rules underneath: how a full name is read from a scope string, and how two names
 * compare.
 */
#include <cstddef>
#include <stdexcept>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "registry/registry.h"

namespace proctor {
namespace {

// The namespaces are whatever stands between the return type and the proctor_detail_name_ prefix.
// Anonymous parts are dropped and the identifier is joined on with "::", so
// "a::{anonymous}::b::proctor_detail_name_x()" with identifier "x" gives "a::b::x". g++ writes
// "char* " and clang "char *", so the space before the first namespace cannot be relied on.
TEST(FullTestName, ReadsNamespacesFromEitherCompilersSpelling) {
  struct Case {
    std::string_view pretty;
    std::string_view identifier;
    std::string_view expected;
  };
  const Case cases[] = {
      // g++
      {"const char* proctor_detail_name_t()", "t", "t"},
      {"const char* parser::proctor_detail_name_rejects_empty()", "rejects_empty",
       "parser::rejects_empty"},
      {"const char* a::b::c::proctor_detail_name_x()", "x", "a::b::c::x"},
      {"const char* {anonymous}::proctor_detail_name_x()", "x", "x"},
      {"const char* a::{anonymous}::b::proctor_detail_name_x()", "x", "a::b::x"},
      {"const char* a::v1::proctor_detail_name_x()", "x", "a::v1::x"},
      {"const char* ns_2::_Under::proctor_detail_name_x_1()", "x_1", "ns_2::_Under::x_1"},
      // clang
      {"const char *proctor_detail_name_t()", "t", "t"},
      {"const char *parser::proctor_detail_name_rejects_empty()", "rejects_empty",
       "parser::rejects_empty"},
      {"const char *(anonymous namespace)::proctor_detail_name_x()", "x", "x"},
      {"const char *a::(anonymous namespace)::(anonymous namespace)::proctor_detail_name_x()", "x",
       "a::x"},
      {"const char *(anonymous namespace)::b::proctor_detail_name_x()", "x", "b::x"},
      // Non-ASCII identifiers are kept byte for byte.
      {"const char* caf\xc3\xa9::proctor_detail_name_x()", "x", "caf\xc3\xa9::x"},
      // The identifier's own text may look like the prefix.
      {"const char* n::proctor_detail_name_proctor_detail_name_x()", "proctor_detail_name_x",
       "n::proctor_detail_name_x"},
      // Spellings that do not contain the function give the identifier.
      {"", "x", "x"},
      {"const char* n::other()", "x", "x"},
  };
  // The spelling is printed on a mismatch because several rows share the same identifier and even
  // the same expected name.
  for (const auto& c : cases) {
    EXPECT_EQ(full_test_name(c.pretty, c.identifier), c.expected) << c.pretty;
  }
}

// These return fixed spellings, so a record can claim any namespace without being declared in it.
// The lexer one uses clang's form and the others g++'s, which makes the collected names depend on
// both forms being read.
const char* scope_in_parser() { return "const char* parser::proctor_detail_name_x()"; }
const char* scope_in_lexer() { return "const char *lexer::proctor_detail_name_x()"; }
const char* scope_anonymous() { return "const char* {anonymous}::proctor_detail_name_x()"; }
const char* scope_global_y() { return "const char* proctor_detail_name_y()"; }
// Two bodies are needed so that comparing addresses can show which record an entry's body came
// from.
void body_one() {}
void body_two() {}

// Fills in a plain test record. The scope function is called here, so the record holds the
// returned string and not the function. Tests pass addresses of the result to collect_tests, so
// each one keeps it in a named variable.
detail::TestRecord test_record(const char* identifier, const char* (*scope)(), const char* file,
                               std::uint32_t line, detail::Attributes attributes = {}) {
  detail::TestRecord record;
  record.kind = detail::RecordKind::kTest;
  record.identifier = identifier;
  // A null scope function leaves the scope null. Such a record gets its bare identifier as its
  // name, the same as one in an anonymous namespace; the duplicate tests depend on that.
  record.scope = scope != nullptr ? scope() : nullptr;
  record.file = file;
  record.line = line;
  record.body = &body_one;
  record.attributes = attributes;
  return record;
}

TEST(CollectTests, SortsByFullNameAndCarriesAttributes) {
  // The attributes differ from record to record, so an entry that took its attributes from a
  // neighbour after sorting would be noticed.
  auto lexer = test_record("x", &scope_in_lexer, "lexer.cc", 4,
                           {.ignored = true, .should_fail = true, .expected_failure = "boom"});
  auto parser = test_record("x", &scope_in_parser, "parser.cc", 9);
  parser.body = &body_two;
  // A test may be expected to fail without any text given. The null pointer here has to arrive in
  // the entry as an empty string, which is checked on tests[3].
  auto global = test_record("y", &scope_global_y, "y.cc", 1,
                            {.ignored = false, .should_fail = true, .expected_failure = nullptr});
  auto anonymous = test_record("x", &scope_anonymous, "z.cc", 2);
  // The records are out of name order, and one slot is null. Five slots must give four entries:
  // null slots are skipped, not treated as an error or as the end.
  const detail::TestRecord* records[] = {&parser, nullptr, &global, &lexer, &anonymous};

  auto collected = collect_tests(records);
  ASSERT_TRUE(collected.has_value());
  const Registry registry = std::move(collected.value());
  EXPECT_FALSE(registry.integration_suite());
  const auto tests = registry.tests();
  ASSERT_EQ(tests.size(), 4u);
  // The names sort by bytes, namespaces included: 'l' < 'p' < 'x' < 'y'. The anonymous-namespace
  // test appears as plain "x", which puts it after "parser::x".
  EXPECT_EQ(tests[0].name, "lexer::x");
  EXPECT_EQ(tests[1].name, "parser::x");
  EXPECT_EQ(tests[2].name, "x");
  EXPECT_EQ(tests[3].name, "y");

  EXPECT_TRUE(tests[0].ignored);
  EXPECT_TRUE(tests[0].should_fail);
  EXPECT_EQ(tests[0].expected_failure, "boom");
  EXPECT_EQ(tests[0].source_path, "lexer.cc");
  EXPECT_EQ(tests[0].start_line, 4u);
  EXPECT_EQ(tests[0].body, &body_one);
  EXPECT_FALSE(tests[1].ignored);
  EXPECT_FALSE(tests[1].should_fail);
  EXPECT_EQ(tests[1].expected_failure, "");
  // The parser record was first in the array but is second here, so its own body must have moved
  // with its name.
  EXPECT_EQ(tests[1].body, &body_two);
  EXPECT_TRUE(tests[3].should_fail);
  EXPECT_EQ(tests[3].expected_failure, "");
  for (const auto& test : tests) EXPECT_FALSE(test.benchmark);
}

void bench_body_one(Bencher&) {}

// Starts from a test record and turns it into a benchmark. The body set by test_record has to be
// cleared, because an entry for a benchmark is expected to have a null body and only bench_body
// set.
detail::TestRecord bench_record(const char* identifier, const char* (*scope)(), const char* file,
                                std::uint32_t line, detail::Attributes attributes = {}) {
  detail::TestRecord record = test_record(identifier, scope, file, line, attributes);
  record.kind = detail::RecordKind::kBenchmark;
  record.body = nullptr;
  record.bench_body = &bench_body_one;
  return record;
}

const char* scope_in_parser_z() { return "const char* parser::proctor_detail_name_z()"; }

// Benchmarks and tests are sorted into one list by name, with no grouping by kind: the test
// parser::x comes first and three benchmarks follow it.
TEST(CollectTests, BenchmarksAreEntriesAmongTheTests) {
  auto test_x = test_record("x", &scope_in_parser, "parser.cc", 9);
  auto bench_y = bench_record("y", &scope_global_y, "y.cc", 3, {.ignored = true});
  auto bench_z = bench_record("z", &scope_in_parser_z, "parser.cc", 20);
  // A record built by hand may say it should fail; a benchmark never does.
  auto bench_anonymous =
      bench_record("x", &scope_anonymous, "z.cc", 2,
                   {.ignored = false, .should_fail = true, .expected_failure = "boom"});
  const detail::TestRecord* records[] = {&bench_y, &test_x, &bench_anonymous, &bench_z};

  auto collected = collect_tests(records);
  ASSERT_TRUE(collected.has_value());
  const auto tests = collected.value().tests();
  struct Expected {
    std::string_view name;
    bool benchmark;
    bool ignored;
  };
  const Expected expected[] = {{"parser::x", false, false},
                               {"parser::z", true, false},
                               {"x", true, false},
                               {"y", true, true}};
  // This must stop the test on a mismatch, since the loop below uses the same index for both
  // arrays.
  ASSERT_EQ(tests.size(), std::size(expected));
  for (std::size_t i = 0; i < tests.size(); ++i) {
    const TestEntry& entry = tests[i];
    EXPECT_EQ(entry.name, expected[i].name);
    EXPECT_EQ(entry.benchmark, expected[i].benchmark) << entry.name;
    EXPECT_EQ(entry.ignored, expected[i].ignored) << entry.name;
    // This holds for bench_anonymous too, whose record says should_fail with the text "boom": both
    // are dropped for a benchmark.
    EXPECT_FALSE(entry.should_fail) << entry.name;
    EXPECT_EQ(entry.expected_failure, "") << entry.name;
    // Exactly one of the two function pointers is set in an entry here, and the benchmark flag
    // tells which.
    if (entry.benchmark) {
      EXPECT_EQ(entry.body, nullptr) << entry.name;
      EXPECT_EQ(entry.bench_body, &bench_body_one) << entry.name;
    } else {
      EXPECT_EQ(entry.body, &body_one) << entry.name;
      EXPECT_EQ(entry.bench_body, nullptr) << entry.name;
    }
  }
  // Entry 1 is parser::z, whose record was last in the input, so the place in the source follows
  // the name through the sort.
  EXPECT_EQ(tests[1].source_path, "parser.cc");
  EXPECT_EQ(tests[1].start_line, 20u);
}

TEST(CollectTests, BenchmarksShareTheTestsNames) {
  struct Case {
    detail::TestRecord first;
    detail::TestRecord second;
    std::string_view message;
  };
  const Case cases[] = {
      {bench_record("x", &scope_in_parser, "b.cc", 30),
       test_record("x", &scope_in_parser, "a.cc", 7),
       "a test and a benchmark are named `parser::x`: the test at a.cc:7 and the benchmark at "
       "b.cc:30"},
      {test_record("x", &scope_in_parser, "b.cc", 30),
       bench_record("x", &scope_in_parser, "b.cc", 7),
       "a test and a benchmark are named `parser::x`: the benchmark at b.cc:7 and the test at "
       "b.cc:30"},
      {bench_record("x", &scope_anonymous, "b.cc", 30), bench_record("x", nullptr, "a.cc", 40),
       "two benchmarks are named `x`: one at a.cc:40 and one at b.cc:30"},
  };
  for (const auto& c : cases) {
    // The pointers refer to records inside the cases array, which outlives each pass of the loop.
    const detail::TestRecord* records[] = {&c.first, &c.second};
    auto collected = collect_tests(records);
    ASSERT_TRUE(!collected.has_value()) << c.message;
    EXPECT_EQ(collected.error().message(), c.message);
  }
}

// Moving a registry must leave the characters of its names where they are, so that views of them
// remain usable. Comparing the text alone would not show this, as a copy has equal text.
// "parser::x" is only nine characters long, short enough for common std::string implementations to
// keep inside the string object, where a move would change the address.
TEST(CollectTests, NamesSurviveMovingTheRegistry) {
  auto parser = test_record("x", &scope_in_parser, "parser.cc", 9);
  const detail::TestRecord* records[] = {&parser};
  auto collected = collect_tests(records);
  Registry first = std::move(collected.value());
  const char* data = first.tests()[0].name.data();
  Registry second = std::move(first);
  std::vector<Registry> several;
  several.push_back(std::move(second));
  // Growing the vector from one element to two normally makes it reallocate, which moves the first
  // registry once more.
  several.emplace_back();
  EXPECT_EQ(several[0].tests()[0].name, "parser::x");
  EXPECT_EQ(several[0].tests()[0].name.data(), data);
}

// The suite marker sets a flag on the registry and adds no entry. It appears twice here, and the
// repetition must not count as a duplicate name.
TEST(CollectTests, IntegrationSuiteDeclarationIsNotATest) {
  auto parser = test_record("x", &scope_in_parser, "parser.cc", 9);
  const detail::TestRecord* records[] = {&detail::kIntegrationSuiteRecord, &parser,
                                         &detail::kIntegrationSuiteRecord};
  auto collected = collect_tests(records);
  ASSERT_TRUE(collected.has_value());
  const auto& registry = collected.value();
  EXPECT_TRUE(registry.integration_suite());
  ASSERT_EQ(registry.tests().size(), 1u);
}

// A record whose kind is not recognised is passed over without an error, so the known records
// beside it are still collected: two records give one entry.
TEST(CollectTests, SkipsRecordsOfUnknownKinds) {
  auto parser = test_record("x", &scope_in_parser, "parser.cc", 9);
  auto future = test_record("y", &scope_global_y, "y.cc", 1);
  future.kind = static_cast<detail::RecordKind>(77);
  const detail::TestRecord* records[] = {&parser, &future};
  auto collected = collect_tests(records);
  ASSERT_TRUE(collected.has_value());
  ASSERT_EQ(collected.value().tests().size(), 1u);
}

// No records at all is a valid input that gives an empty registry, not an error.
TEST(CollectTests, EmptyRegistry) {
  auto collected = collect_tests({});
  ASSERT_TRUE(collected.has_value());
  EXPECT_TRUE(collected.value().tests().empty());
}

TEST(CollectTests, DuplicateNamesAreAnErrorNamingBothPlaces) {
  // The anonymous-namespace test and the global one share the name "x";
  // so do the two parser tests. The first pair in name order is reported,
  // its places in (path, line) order.
  auto global_x = test_record("x", nullptr, "b.cc", 30);
  auto anonymous_x = test_record("x", &scope_anonymous, "b.cc", 7);
  auto parser_a = test_record("x", &scope_in_parser, "parser.cc", 9);
  auto parser_b = test_record("x", &scope_in_parser, "other.cc", 12);
  {
    // Both places are in b.cc, so the line decides, and it is compared as a number: 7 comes before
    // 30, although the text "30" would sort before "7".
    const detail::TestRecord* records[] = {&global_x, &anonymous_x};
    auto collected = collect_tests(records);
    ASSERT_TRUE(!collected.has_value());
    const auto& duplicate = collected.error();
    EXPECT_EQ(duplicate.name, "x");
    EXPECT_EQ(duplicate.first_location, "b.cc:7");
    EXPECT_EQ(duplicate.second_location, "b.cc:30");
    EXPECT_EQ(duplicate.message(), "two tests are named `x`: one at b.cc:7 and one at b.cc:30");
  }
  {
    // There are two clashing pairs now. global_x is first in the input, but "parser::x" sorts
    // before "x", so the parser pair is the one reported and the result does not depend on the
    // order of the records.
    const detail::TestRecord* records[] = {&global_x, &parser_a, &anonymous_x, &parser_b};
    auto collected = collect_tests(records);
    ASSERT_TRUE(!collected.has_value());
    const auto& duplicate = collected.error();
    EXPECT_EQ(duplicate.name, "parser::x");
    EXPECT_EQ(duplicate.first_location, "other.cc:12");
    EXPECT_EQ(duplicate.second_location, "parser.cc:9");
  }
}

// A parameterised test's record: `count` elements.
std::size_t g_case_count = 0;
// The record holds a function that takes no argument, so the count has to reach it through the
// global. A test that uses this function sets g_case_count before it calls collect_tests, as the
// value may be left over from another test.
std::size_t case_count() { return g_case_count; }
void case_body(std::size_t) {}
const char* scope_in_parser_n() { return "const char* parser::proctor_detail_name_n()"; }

// Turns a test record into one for a parameterised test: the plain body is cleared, and case_count
// and case_body take its place. The single record stands for as many entries as case_count
// returns.
detail::TestRecord cases_record(const char* identifier, const char* (*scope)(), const char* file,
                                std::uint32_t line, detail::Attributes attributes = {}) {
  detail::TestRecord record = test_record(identifier, scope, file, line, attributes);
  record.kind = detail::RecordKind::kTestCases;
  record.body = nullptr;
  record.case_count = &case_count;
  record.case_body = &case_body;
  return record;
}

TEST(CollectTests, ParameterisedTestsBecomeOneEntryPerElementInIndexOrder) {
  // Twelve elements are enough to give indices of two digits, where byte order and index order
  // differ.
  g_case_count = 12;
  // Byte order would put parser::n[10] and parser::n[11] before
  // parser::n[2], and parser::nA before every case; the cases stay together
  // where their test's name sorts, by index.
  auto cases =
      cases_record("n", &scope_in_parser_n, "cases.cc", 40, {.ignored = true, .timeout_ms = 2500});
  auto before = test_record("x", &scope_in_parser, "parser.cc", 9);
  // A lambda without captures converts to a plain function pointer, which is the type test_record
  // takes. 'A' (0x41) is below '[' (0x5b) and '_' (0x5f) is above it, so the names nA and n_ must
  // land on either side of the cases of n.
  const char* (*scope_na)() = [] { return "const char* parser::proctor_detail_name_nA()"; };
  auto byte_neighbour = test_record("nA", scope_na, "parser.cc", 12);
  const char* (*scope_n)() = [] { return "const char* parser::proctor_detail_name_n_()"; };
  auto after = test_record("n_", scope_n, "parser.cc", 15);
  const detail::TestRecord* records[] = {&after, &cases, &before, &byte_neighbour};

  auto collected = collect_tests(records);
  ASSERT_TRUE(collected.has_value());
  const auto tests = collected.value().tests();
  std::vector<std::string_view> names;
  for (const auto& test : tests) names.push_back(test.name);
  EXPECT_EQ(names,
            (std::vector<std::string_view>{
                "parser::nA", "parser::n[0]", "parser::n[1]", "parser::n[2]", "parser::n[3]",
                "parser::n[4]", "parser::n[5]", "parser::n[6]", "parser::n[7]", "parser::n[8]",
                "parser::n[9]", "parser::n[10]", "parser::n[11]", "parser::n_", "parser::x"}));
  // Entry 0 is parser::nA, so cases 0 to 11 are entries 1 to 12 and each index is one less than
  // its position. All twelve repeat the attributes and the source place of their one record.
  for (std::size_t i = 1; i <= 12; ++i) {
    const TestEntry& entry = tests[i];
    EXPECT_EQ(entry.case_index, i - 1) << entry.name;
    EXPECT_EQ(entry.case_body, &case_body) << entry.name;
    EXPECT_EQ(entry.body, nullptr) << entry.name;
    EXPECT_TRUE(entry.ignored) << entry.name;
    EXPECT_EQ(entry.timeout_ms, 2500u) << entry.name;
    EXPECT_EQ(entry.source_path, "cases.cc") << entry.name;
    EXPECT_EQ(entry.start_line, 40u) << entry.name;
  }
  // An ordinary test has no case body, and without a timeout attribute its timeout is 0.
  EXPECT_EQ(tests[0].case_body, nullptr);
  EXPECT_EQ(tests[0].timeout_ms, 0u);
}

// A count of zero leaves no trace in the registry: no entry under the plain name, and no error.
TEST(CollectTests, EmptyRangeGivesNoTest) {
  g_case_count = 0;
  auto cases = cases_record("n", &scope_in_parser_n, "cases.cc", 40);
  const detail::TestRecord* records[] = {&cases};
  auto collected = collect_tests(records);
  ASSERT_TRUE(collected.has_value());
  EXPECT_TRUE(collected.value().tests().empty());
}

std::size_t throwing_count() { throw std::runtime_error("no rows"); }

// An exception from the count function must not escape from collect_tests or make the whole
// collection fail. The test keeps one entry, named without an index, whose case_index is the
// marker kRangeThrew in place of a real index. Its case_body is still set, so case_index has to be
// looked at before the entry is treated as an ordinary case.
TEST(CollectTests, ARangeThatThrowsIsOneTestUnderThePlainName) {
  auto cases = cases_record("n", &scope_in_parser_n, "cases.cc", 40);
  cases.case_count = &throwing_count;
  const detail::TestRecord* records[] = {&cases};
  auto collected = collect_tests(records);
  ASSERT_TRUE(collected.has_value());
  const auto tests = collected.value().tests();
  ASSERT_EQ(tests.size(), 1u);
  EXPECT_EQ(tests[0].name, "parser::n");
  EXPECT_EQ(tests[0].case_body, &case_body);
  EXPECT_EQ(tests[0].case_index, kRangeThrew);
}

TEST(CollectTests, CasesOfTwoTestsOfTheSameNameAreDuplicates) {
  // Three elements in each record give three clashing pairs, n[0] to n[2]. Only the first in name
  // order is reported, with a.cc:7 ahead of b.cc:40 although its record came second.
  g_case_count = 3;
  auto first = cases_record("n", &scope_in_parser_n, "b.cc", 40);
  auto second = cases_record("n", &scope_in_parser_n, "a.cc", 7);
  const detail::TestRecord* records[] = {&first, &second};
  auto collected = collect_tests(records);
  ASSERT_TRUE(!collected.has_value());
  const auto& duplicate = collected.error();
  EXPECT_EQ(duplicate.message(),
            "two tests are named `parser::n[0]`: one at a.cc:7 and one at b.cc:40");
}

TEST(CollectTests, BenchmarksCarryNoTimeLimit) {
  // The header refuses PROCTOR_TIMEOUT on a benchmark; a record made
  // otherwise still gives none.
  auto bench = bench_record("y", &scope_global_y, "y.cc", 3, {.timeout_ms = 5});
  const detail::TestRecord* records[] = {&bench};
  auto collected = collect_tests(records);
  ASSERT_TRUE(collected.has_value());
  EXPECT_EQ(collected.value().tests()[0].timeout_ms, 0u);
}

// Indices are compared as numbers only when both names have the same text before the bracket and
// only digits inside it: "x[2]" < "x[10]". Everything else goes by bytes, so "t12" < "t1[0]"
// because '2' is below '[', and "x[10]" < "x[9a]" because '1' is below '9'. Equal names give false
// both ways, as a comparison used for sorting must.
TEST(TestNameLess, ByteOrderButCasesByIndex) {
  struct Case {
    std::string_view a;
    std::string_view b;
    bool less;
  };
  const Case cases[] = {
      {"x[2]", "x[10]", true},
      {"x[10]", "x[2]", false},
      {"x[10]", "x[11]", true},
      {"x[3]", "x[3]", false},
      {"x", "x[0]", true},
      {"x[0]", "x", false},
      {"xA", "x[0]", true},
      {"x[99]", "xA", false},
      {"x[99]", "x_", true},
      {"a::x[9]", "b::x[10]", true},
      {"t2[3]", "t2[10]", true},
      {"t12", "t1[0]", true},
      {"b::x[1]", "a::x[10]", false},
      {"x[1]", "y", true},
      // Instances named by words go by bytes, whatever their length; a word
      // and a number too.
      {"x[alpha_0]", "x[beta_1]", true},
      {"x[beta_1]", "x[alpha_0]", false},
      {"x[10]", "x[9a]", true},
      {"x[ab]", "x[b]", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(test_name_less(c.a, c.b), c.less) << c.a << " < " << c.b;
  }
}

}  // namespace
}  // namespace proctor
