// Values printed through their stream operator. In a file of its own: the
// string stream brings the locale machinery and its start-up with it, which
// only an executable whose checks print such values needs.

#include <ostream>
#include <sstream>
#include <utility>

#include "proctor/detail/failure.h"
#include "runtime/check_text.h"

namespace proctor::detail {

Text describe_streamed(void (*write)(std::ostream& out, const void* value), const void* value) {
  std::ostringstream out;
  try {
    write(out, value);
  } catch (const TestFailure&) {
    throw;
  } catch (...) {
    // The failure of the check matters more than one of its values: it is
    // reported without it, and the test goes on as the check says.
    return text_of("(cannot be shown: its operator<< threw " + describe_current_exception_object() +
                   ")");
  }
  return text_of(std::move(out).str());
}

}  // namespace proctor::detail
