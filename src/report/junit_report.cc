#include "report/junit_report.h"

#include "base/number_format.h"
#include "report/escape.h"

namespace proctor {

namespace {

// Appends `<testcase classname="{namespace}" name="{last part}"
// time="{seconds}"`, the element left open.
void append_testcase_start(Text& element, const TestEntry& entry, Elapsed duration) {
  const std::string_view name = entry.name;
  const auto split = name.rfind("::");
  const std::string_view class_name =
      split == std::string_view::npos ? std::string_view("test") : name.substr(0, split);
  const std::string_view short_name =
      split == std::string_view::npos ? name : name.substr(split + 2);
  element += "<testcase classname=\"";
  append_xml_attribute_escaped(element, class_name);
  element += "\" name=\"";
  append_xml_attribute_escaped(element, short_name);
  element += "\" time=\"";
  append_seconds_shortest(element, duration.as_seconds());
  element += '"';
}

}  // namespace

Result<void> JunitReport::begin_discovery() { return {}; }

Result<void> JunitReport::discovered(const TestEntry&) { return {}; }

Result<void> JunitReport::end_discovery(const ListTally&) { return {}; }

Result<void> JunitReport::begin_run(std::uint64_t, std::optional<std::uint64_t>) {
  return output_.write_unflushed("<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
}

Result<void> JunitReport::test_started(const TestEntry&) { return {}; }

Result<void> JunitReport::test_still_running(const TestEntry&) { return {}; }

Result<void> JunitReport::test_finished(const TestResult& result) {
  Text element;
  append_testcase_start(element, *result.entry, result.duration);
  switch (result.outcome) {
    case TestOutcome::kPassed: element += "/>"; break;
    case TestOutcome::kFailed: {
      const std::string_view failure = result.failure;
      // The message attribute is the first line; the whole message, which
      // for a comparison goes on with both values, is the failure's text.
      element += "><failure type=\"assert\" message=\"";
      append_xml_attribute_escaped(element, failure.substr(0, failure.find('\n')));
      element += "\">";
      append_xml_attribute_escaped(element, failure);
      element += "</failure><system-out><![CDATA[";
      append_cdata_escaped(element, result.output);
      element += "]]></system-out></testcase>";
      break;
    }
    case TestOutcome::kIgnored:
      if (result.failure.empty()) {
        element += "><skipped/></testcase>";
      } else {
        // A test that skipped itself says why.
        element += "><skipped message=\"";
        append_xml_attribute_escaped(element, result.failure);
        element += "\"/></testcase>";
      }
      break;
  }
  testcases_ += element.view();
  return {};
}

Result<void> JunitReport::bench_finished(const TestEntry& entry, const BenchSummary&,
                                         Elapsed duration) {
  Text element;
  append_testcase_start(element, entry, duration);
  element += "/>";
  testcases_ += element.view();
  return {};
}

Result<void> JunitReport::worker_died(const TestEntry& last_test, std::string_view how) {
  worker_deaths_ += "worker process died after running ";
  worker_deaths_ += last_test.name;
  worker_deaths_ += ": ";
  worker_deaths_ += how;
  worker_deaths_ += '\n';
  return {};
}

Result<void> JunitReport::end_run(const RunTally& tally, Verdict) {
  Text suite;
  suite += "<testsuite name=\"test\" package=\"test\" id=\"0\" errors=\"0\" failures=\"";
  append_decimal(suite, tally.failed_count);
  suite += "\" tests=\"";
  append_decimal(suite, tally.reported_count());
  suite += "\" skipped=\"";
  append_decimal(suite, tally.ignored_count);
  suite += "\" >";
  Text system_err;
  if (worker_deaths_.empty()) {
    system_err += "<system-err/>";
  } else {
    system_err += "<system-err><![CDATA[";
    append_cdata_escaped(system_err, worker_deaths_);
    system_err += "]]></system-err>";
  }
  // The document adds no newline of its own but the last (captured output
  // inside CDATA may hold some), so it leaves in as few writes as the output
  // buffer allows. An empty run has no testcases and writes no piece for
  // them.
  const std::string_view pieces[] = {
      "<testsuites>",    suite.view(),   testcases_,      "<system-out/>",
      system_err.view(), "</testsuite>", "</testsuites>", "\n",
  };
  for (const auto piece : pieces) {
    if (auto written = output_.write_unflushed(piece); !written) return written;
  }
  return {};
}

}  // namespace proctor
