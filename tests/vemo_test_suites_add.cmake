# Run by vemo_test_suites after a test program is built (cmake -P): lists PROGRAM's tests through
# LAUNCHER and writes CTEST_FILE, one add_test per suite, each with PROPERTIES and a COST.
# The ; of the lists came through the command line as-is.
execute_process(COMMAND ${LAUNCHER} "${PROGRAM}" --gtest_list_tests
                OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE status TIMEOUT 120)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "Listing the tests of ${PROGRAM} failed (${status}):\n${listing}\n${errors}")
endif()

# Suites are the lines that end with a dot (a parameterised or typed one may be followed by a
# comment); their tests follow, indented.
string(REPLACE ";" "\\;" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(suites)
set(suite "")
foreach(line IN LISTS lines)
  if(line MATCHES "^([A-Za-z0-9_/]+)\\.( +#.*)?$")
    set(suite "${CMAKE_MATCH_1}")
    string(MAKE_C_IDENTIFIER "${suite}" key)
    if(NOT DEFINED count_${key})
      list(APPEND suites "${suite}")
      set(count_${key} 0)
    endif()
  elseif(suite AND line MATCHES "^  [A-Za-z0-9_/]")
    math(EXPR count_${key} "${count_${key}} + 1")
  endif()
endforeach()
if(NOT suites)
  message(FATAL_ERROR "${PROGRAM} lists no tests:\n${listing}")
endif()

set(launcher_args "")
foreach(part IN LISTS LAUNCHER)
  if(NOT part STREQUAL "")
    string(APPEND launcher_args " [==[${part}]==]")
  endif()
endforeach()
set(property_args "")
foreach(part IN LISTS PROPERTIES)
  string(APPEND property_args " [==[${part}]==]")
endforeach()
# COST: CTest starts the costliest entries first when it has no times of an earlier run, so that
# a long suite does not start last: the suite's tests times SECONDS_PER_TEST, a guess per program.
if(NOT SECONDS_PER_TEST)
  set(SECONDS_PER_TEST 1)
endif()
set(content "")
foreach(suite IN LISTS suites)
  string(MAKE_C_IDENTIFIER "${suite}" key)
  math(EXPR cost "${count_${key}} * ${SECONDS_PER_TEST}")
  string(APPEND content
    "add_test([==[${suite}]==]${launcher_args} [==[${PROGRAM}]==] [==[--gtest_filter=${suite}.*]==])\n"
    "set_tests_properties([==[${suite}]==] PROPERTIES COST ${cost}${property_args})\n")
endforeach()
file(WRITE "${CTEST_FILE}.new" "${content}")
file(RENAME "${CTEST_FILE}.new" "${CTEST_FILE}")
