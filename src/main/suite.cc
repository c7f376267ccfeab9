// The tests of the proctor executable itself: there are none. Its main
// comes from proctor_main, linked whole through proctor::main, exactly as
// in the test executable of any project that uses proctor.
