# Colour end to end: the built proctor against terminfo entries compiled by
# tic into temporary directories.
find_program(PROCTOR_TIC_EXECUTABLE tic)
if(NOT PROCTOR_TIC_EXECUTABLE)
  set(PROCTOR_TIC_EXECUTABLE tic)
endif()
proctor_test(color_test SOURCES color_test.cc LIBS)
target_compile_definitions(color_test PRIVATE PROCTOR_TIC="${PROCTOR_TIC_EXECUTABLE}")
