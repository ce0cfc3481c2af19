# One CTest entry per GoogleTest suite of a test program, instead of one per test: a suite's tests
# run in one process, one after the other, so a run starts a few hundred processes (and, for the
# programs that need one, X servers) instead of a few thousand. Every test still runs once, and a
# failing test fails its suite's entry, whose output names it.
#
# vemo_test_suites(TARGET [SECONDS_PER_TEST n] [PROPERTIES name value...]): after each build of
# TARGET, lists its tests through its CROSSCOMPILING_EMULATOR (the test launcher) and writes one
# add_test per suite, with the given test properties, into a file that CTest reads.
# SECONDS_PER_TEST: a rough time of one of its tests, which orders a first run (default 1).
function(vemo_test_suites target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "SECONDS_PER_TEST" "PROPERTIES")
  set(ctest_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_suites.cmake")
  get_property(emulator TARGET ${target} PROPERTY CROSSCOMPILING_EMULATOR)
  # Lists reach the script as one argument each.
  string(REPLACE ";" "$<SEMICOLON>" emulator "${emulator}")
  string(REPLACE ";" "$<SEMICOLON>" properties "${arg_PROPERTIES}")
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND "${CMAKE_COMMAND}"
            "-DPROGRAM=$<TARGET_FILE:${target}>"
            "-DLAUNCHER=${emulator}"
            "-DPROPERTIES=${properties}"
            "-DCTEST_FILE=${ctest_file}"
            "-DSECONDS_PER_TEST=${arg_SECONDS_PER_TEST}"
            -P "${VEMO_TEST_SUITES_SCRIPT}"
    VERBATIM)
  # Until the program is built, CTest shows one entry that says so.
  set(include_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_include.cmake")
  file(WRITE "${include_file}"
    "if(EXISTS [==[${ctest_file}]==])\n"
    "  include([==[${ctest_file}]==])\n"
    "else()\n"
    "  add_test(${target}_NOT_BUILT ${target}_NOT_BUILT)\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${include_file}")
endfunction()
set(VEMO_TEST_SUITES_SCRIPT "${CMAKE_CURRENT_LIST_DIR}/vemo_test_suites_add.cmake")
