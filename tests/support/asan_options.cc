// Linked into every GoogleTest executable of the suite (not into the
// programs the tests start, whose environment the tests set themselves).
//
// The sanitizer build annotates std::vector so that an access past a
// vector's size into its spare capacity is reported. The prebuilt
// GoogleTest library is not annotated, and vectors that it and the tests
// both grow then look overflowed when they are not; the check stays on for
// proctor itself, where it matters.
#if defined(__SANITIZE_ADDRESS__)
#define PROCTOR_TEST_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PROCTOR_TEST_UNDER_ASAN 1
#endif
#endif

#ifdef PROCTOR_TEST_UNDER_ASAN
extern "C" const char* __asan_default_options();   // NOLINT(bugprone-reserved-identifier)
extern "C" const char* __asan_default_options() {  // NOLINT(bugprone-reserved-identifier)
  return "detect_container_overflow=0";
}
#endif
