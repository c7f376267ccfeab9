#include "runner/body.h"

#include <cxxabi.h>

#include <cstdlib>
#include <exception>
#include <memory>
#include <typeinfo>

#include "runner/failure_state.h"

namespace proctor {

namespace {

std::string demangle(const char* mangled) {
  int status = 0;
  const std::unique_ptr<char, decltype(&std::free)> readable(
      abi::__cxa_demangle(mangled, nullptr, nullptr, &status), &std::free);
  return status == 0 && readable ? std::string(readable.get()) : std::string(mangled);
}

}  // namespace

std::string describe_current_exception() {
  const std::type_info* type = abi::__cxa_current_exception_type();
  std::string message = "uncaught exception of ";
  message += type != nullptr ? "type " + demangle(type->name()) : std::string("unknown type");
  try {
    throw;
  } catch (const std::exception& error) {
    // The dynamic type: the handler only saw the static one.
    message = "uncaught exception of type " + demangle(typeid(error).name());
    message += ": ";
    message += error.what();
  } catch (const char* text) {
    if (text != nullptr) {
      message += ": ";
      message += text;
    }
  } catch (...) {
  }
  return message;
}

BodyOutcome run_body(void (*body)()) {
  clear_recorded_failure();
  std::string escaped;
  try {
    if (body != nullptr) body();
  } catch (const TestFailure&) {
  } catch (...) {
    escaped = describe_current_exception();
  }
  // A recorded failure takes precedence: the exception may be the test's
  // own reaction to it.
  if (auto recorded = take_recorded_failure()) return {true, std::move(*recorded)};
  if (!escaped.empty()) return {true, std::move(escaped)};
  return {};
}

}  // namespace proctor
