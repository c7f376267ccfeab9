// The C++ standard streams, flushed after each test. In a file of its own:
// only an executable that defines tests reaches it (through the hook that
// <proctor/proctor.h> defines), so one without tests does not carry the
// streams and their start-up.

#include <iostream>

namespace proctor::detail {

void flush_standard_streams() {
  std::cout.flush();
  std::cerr.flush();
  std::clog.flush();
}

}  // namespace proctor::detail
