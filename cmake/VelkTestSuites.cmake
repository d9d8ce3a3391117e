# Lists the test suites of a GoogleTest program and writes one CTest test per
# folder of its sources (run after the program is linked; see
# velk_test_program in VelkTargets.cmake): the folder's suites run in one
# process, one after another. Each process of a sanitizer build costs a tenth
# to a fifth of a processor second to start and as much again to end (the
# leak check), and many suites start simulators of their own: a process per
# suite took twice the processor time of a process per folder.
#
#   cmake -DBINARY=path -DPREFIX=name -DOUT=file -DWORKDIR=dir -DTIMEOUT=s
#         -DENVIRONMENT=list [-DDIRS=dir,dir...] [-DCOSTS=folder=s,...]
#         -P VelkTestSuites.cmake
#
# A test is named after the folder of DIRS whose sources define its suites
# (PREFIX for suites that none does); it is reported skipped when all its
# tests were. COSTS gives the longest folders' seconds, so that CTest starts
# them first.
cmake_minimum_required(VERSION 3.20)
foreach(var BINARY PREFIX OUT WORKDIR TIMEOUT)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "VelkTestSuites.cmake: ${var} is not set")
  endif()
endforeach()

# The folder of each suite, from its sources' TEST macros.
string(REPLACE "," ";" dirs "${DIRS}")
foreach(dir IN LISTS dirs)
  get_filename_component(folder "${dir}" NAME)
  file(GLOB_RECURSE sources "${dir}/*_test.cpp")
  foreach(source IN LISTS sources)
    file(READ "${source}" text)
    string(REGEX MATCHALL "(TEST|TEST_F|TEST_P|TYPED_TEST|TYPED_TEST_P)\\([ \t\r\n]*[A-Za-z_][A-Za-z0-9_]*[ \t\r\n]*,"
      macros "${text}")
    foreach(macro IN LISTS macros)
      string(REGEX REPLACE "^[A-Z_]+\\([ \t\r\n]*([A-Za-z0-9_]+).*" "\\1" suite "${macro}")
      if(NOT DEFINED folder_of_${suite})
        set(folder_of_${suite} "${folder}")
      endif()
    endforeach()
  endforeach()
endforeach()
string(REPLACE "," ";" costs "${COSTS}")

set(listing "${OUT}.listing")
execute_process(COMMAND "${BINARY}" --gtest_list_tests
  WORKING_DIRECTORY "${WORKDIR}"
  OUTPUT_FILE "${listing}"
  RESULT_VARIABLE status
  TIMEOUT 60)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${BINARY} --gtest_list_tests failed: ${status}")
endif()
# A suite's line is not indented ("Suite." or "Prefix/Suite.", perhaps with a
# comment); its tests' lines are.
file(STRINGS "${listing}" lines REGEX "^[A-Za-z_]")
file(REMOVE "${listing}")

# Skipped: "[  PASSED  ] 0 tests." followed only by the list of skipped tests
# (a failure or a sanitizer's report after it is a failure: CTest lets this
# expression win over the exit status).
set(script [==[set(velk_all_skipped "\\[  PASSED  \\] 0 tests\\.\n\\[  SKIPPED \\] [^\n]*(\n\\[  SKIPPED \\] [^\n]*)*\n?$")]==])
string(APPEND script "\n")
# The suites of each folder, in the listed order.
set(folders)
foreach(line IN LISTS lines)
  if(NOT line MATCHES "^([A-Za-z_][A-Za-z0-9_/]*)\\.( |$)")
    continue()
  endif()
  set(suite "${CMAKE_MATCH_1}")
  # A parameterised suite is listed as Instantiation/Suite.
  string(REGEX REPLACE "^.*/" "" base "${suite}")
  if(DEFINED folder_of_${base})
    set(folder "${folder_of_${base}}")
  else()
    set(folder "${PREFIX}")
  endif()
  if(NOT folder IN_LIST folders)
    list(APPEND folders "${folder}")
    set(filter_of_${folder} "${suite}.*")
  else()
    string(APPEND filter_of_${folder} ":${suite}.*")
  endif()
endforeach()
if(NOT folders)
  message(FATAL_ERROR "${BINARY} lists no test suite")
endif()
foreach(folder IN LISTS folders)
  set(cost "")
  foreach(entry IN LISTS costs)
    if(entry MATCHES "^(.*)=([0-9]+)$" AND CMAKE_MATCH_1 STREQUAL folder)
      set(cost " COST ${CMAKE_MATCH_2}")
    endif()
  endforeach()
  string(APPEND script
    "add_test([=[${folder}]=] [==[${BINARY}]==] [==[--gtest_filter=${filter_of_${folder}}]==] --gtest_also_run_disabled_tests)\n"
    "set_tests_properties([=[${folder}]=] PROPERTIES WORKING_DIRECTORY [==[${WORKDIR}]==]"
    " SKIP_REGULAR_EXPRESSION \"\${velk_all_skipped}\" TIMEOUT ${TIMEOUT}"
    " ENVIRONMENT [==[${ENVIRONMENT}]==]${cost})\n")
endforeach()
file(WRITE "${OUT}" "${script}")
