# Shared settings of the project's own targets: warnings are errors in our code
# only, and each target reads the heavy headers from a precompiled header.

# Precompiled headers (VELK_PCH): the standard library and the JSON library
# are read once per build tree instead of once per compiled batch; the tests'
# header adds GoogleTest. Every target of ours reuses one of the two, so all of
# them are compiled with the same flags and definitions (a target may add
# definitions of its own, not take any away). Project headers stay out: editing
# one must not rebuild everything. On by default with clang, which reads only
# what a batch uses of the header; g++ loads all of it (over 100 MB) into every
# batch, which costs about what it saves.
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  set(velk_pch_default ON)
else()
  set(velk_pch_default OFF)
endif()
option(VELK_PCH "Read the heavy third-party headers from a precompiled header" ${velk_pch_default})
set(VELK_PCH_HEADERS <algorithm> <array> <atomic> <chrono> <cstddef> <cstdint> <cstdio> <cstdlib> <cstring>
  <deque> <filesystem> <fstream> <functional> <list> <map> <memory> <mutex> <optional> <set> <sstream> <string>
  <string_view> <thread> <unordered_map> <utility> <variant> <vector> <nlohmann/json.hpp>)

# Fuzz builds: the libraries that the fuzz targets link carry libFuzzer's
# coverage (fuzz/CMakeLists.txt checks that the list holds them all); the rest
# of the tree (tests, screens, simulators) is built without it, which is quicker.
set(VELK_FUZZ_COVERAGE_LIBS velk_platform velk_media velk_net velk_view velk_share velk_core velk_api velk_cloud_query velk_smart_link
  velk_push_records CACHE INTERNAL "")
# They and the fuzz targets are optimised (-O1) whatever the tree's level: the
# fuzzers run their code over and over, and at -O0 make two to four times
# fewer runs in their time. Their machine code is picked by the quick
# instruction selector that -O0 uses: the optimised code keeps its inlining
# and its registers, and the batches compile in about a fifth less time.
set(VELK_FUZZ_OPT -O1 "SHELL:-mllvm -fast-isel" CACHE INTERNAL "")
function(velk_fuzz_covered target out)
  get_property(members GLOBAL PROPERTY VELK_BUNDLE_MEMBERS_${target})
  if(NOT members)
    set(members ${target})
  endif()
  list(GET members 0 first)
  if(VELK_FUZZ AND first IN_LIST VELK_FUZZ_COVERAGE_LIBS)
    set(${out} TRUE PARENT_SCOPE)
  else()
    set(${out} FALSE PARENT_SCOPE)
  endif()
endfunction()

# The target whose precompiled header a target in the current folder reuses
# (tests/ reuses the one with GoogleTest, the libraries with fuzz coverage one
# built with it); made on first use.
function(velk_pch_host out target)
  velk_fuzz_covered(${target} covered)
  if(covered)
    set(host velk_pch_fuzz)
    set(headers ${VELK_PCH_HEADERS})
    set(deps nlohmann_json::nlohmann_json)
  elseif(CMAKE_CURRENT_SOURCE_DIR STREQUAL "${PROJECT_SOURCE_DIR}/tests")
    set(host velk_pch_tests)
    set(headers ${VELK_PCH_HEADERS} <gtest/gtest.h> <gmock/gmock.h>)
    set(deps nlohmann_json::nlohmann_json GTest::gtest GTest::gmock)
  else()
    set(host velk_pch)
    set(headers ${VELK_PCH_HEADERS})
    set(deps nlohmann_json::nlohmann_json)
  endif()
  if(NOT TARGET ${host})
    add_library(${host} OBJECT ${PROJECT_SOURCE_DIR}/cmake/pch_host.cpp)
    target_link_libraries(${host} PRIVATE ${deps})
    target_precompile_headers(${host} PRIVATE ${headers})
    velk_pch_flags(${host})
    if(covered)
      target_compile_options(${host} PRIVATE -fsanitize=fuzzer-no-link ${VELK_FUZZ_OPT})
    endif()
    set_target_properties(${host} PROPERTIES UNITY_BUILD OFF)
  endif()
  set(${out} ${host} PARENT_SCOPE)
endfunction()

# The flags of our own code; the precompiled header's host and its users share them.
function(velk_pch_flags target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror -Wno-unused-parameter)
  # g++ 12 at -O3 reports overlapping copies inside std::string's own inlined
  # code (operator+, assign) that cannot happen: the check is wrong there
  # (fixed in g++ 13), and which of our lines it names moves with inlining.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-Wno-restrict>)
  endif()
  # g++ behind the compiler cache: the cache reads the header's name from the preprocessed text.
  if(VELK_PCH AND CMAKE_CXX_COMPILER_LAUNCHER AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-fpch-preprocess>)
  endif()
endfunction()

function(velk_warnings target)
  velk_pch_flags(${target})
  velk_fuzz_covered(${target} covered)
  if(covered)
    target_compile_options(${target} PRIVATE -fsanitize=fuzzer-no-link ${VELK_FUZZ_OPT})
  endif()
  # The fuzz targets carry sanitizer flags of their own: they read their headers themselves.
  if(VELK_PCH AND NOT CMAKE_CURRENT_SOURCE_DIR STREQUAL "${PROJECT_SOURCE_DIR}/fuzz")
    velk_pch_host(host ${target})
    target_precompile_headers(${target} REUSE_FROM ${host})
  endif()
endfunction()

# Bundles: the libraries of one line are compiled together, as one unity
# batch (one translation unit). Each library's own batch instantiated and
# optimised the same templates (the JSON library, std::function, the
# containers) again; together they are compiled once, which takes about a
# third less processor time. A library of a bundle is a name (an interface
# target) for the bundle's one static library: linking it links the whole
# bundle. The lines go up the layers, a bundle using only those above it in
# the list; the libraries of one bundle share their compile definitions, so
# names local to one file must not meet those of another (a bundle's files
# are one translation unit). Libraries with fuzz coverage (above) are bundled
# only with each other. The application, the console and the simulators stay
# libraries of their own.
set(VELK_BUNDLES
  "velk_base: velk_platform velk_net velk_view velk_media velk_share velk_push_records"
  "velk_road: velk_core velk_api velk_smart_link velk_cloud_query"
  "velk_shell: velk_render velk_session velk_account_sdk velk_account velk_uikit velk_account_sdk_ui velk_share_sheet
   velk_settings velk_session_screens velk_wizard_rules velk_wifi_rules velk_diagnosis_rules velk_speed_calc
   velk_network_rules velk_security_rules"
  "velk_screens_a: velk_devices velk_wizard velk_home velk_wifi velk_touch_link velk_network"
  "velk_screens_b: velk_diagnosis velk_repeater velk_security velk_push velk_storage velk_storage_screens")
foreach(line IN LISTS VELK_BUNDLES)
  string(REGEX REPLACE "[ \t\n]+" ";" words "${line}")
  list(POP_FRONT words bundle)
  string(REPLACE ":" "" bundle "${bundle}")
  set_property(GLOBAL PROPERTY VELK_BUNDLE_MEMBERS_${bundle} ${words})
  foreach(member IN LISTS words)
    set_property(GLOBAL PROPERTY VELK_BUNDLE_OF_${member} ${bundle})
  endforeach()
endforeach()

# A bundle's batch takes up to about 3.5 GB of memory to compile (g++ at -O3),
# and scripts/test builds two trees side by side: each tree compiles at most
# one bundle per 8 GB of the machine's memory at once (Ninja's job pools),
# whatever its number of jobs. Compiled file by file, they need no such bound.
cmake_host_system_information(RESULT velk_memory_mb QUERY TOTAL_PHYSICAL_MEMORY)
math(EXPR velk_bundle_jobs "${velk_memory_mb} / 8192")
if(velk_bundle_jobs LESS 1)
  set(velk_bundle_jobs 1)
endif()
set_property(GLOBAL APPEND PROPERTY JOB_POOLS velk_bundles=${velk_bundle_jobs})

# The target that compiles a library's sources: its bundle, or itself.
function(velk_library_target out name)
  get_property(bundle GLOBAL PROPERTY VELK_BUNDLE_OF_${name})
  if(bundle)
    set(${out} ${bundle} PARENT_SCOPE)
  else()
    set(${out} ${name} PARENT_SCOPE)
  endif()
endfunction()

# Links a library of ours to others (PUBLIC); within one bundle there is
# nothing to link.
function(velk_library_link name)
  velk_library_target(target ${name})
  foreach(dep IN LISTS ARGN)
    get_property(depBundle GLOBAL PROPERTY VELK_BUNDLE_OF_${dep})
    if(NOT depBundle OR NOT depBundle STREQUAL target)
      target_link_libraries(${target} PUBLIC ${dep})
    endif()
  endforeach()
endfunction()

# A library made of every source file of one folder (not its subfolders); new files
# are picked up on the next build. velk_library(name dir DEPS dep...)
function(velk_library name dir)
  cmake_parse_arguments(A "" "" "DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${dir}/*.cpp)
  get_property(bundle GLOBAL PROPERTY VELK_BUNDLE_OF_${name})
  if(srcs AND bundle)
    if(NOT TARGET ${bundle})
      add_library(${bundle} STATIC)
      if(CMAKE_UNITY_BUILD)
        set_property(TARGET ${bundle} PROPERTY JOB_POOL_COMPILE velk_bundles)
      endif()
      target_include_directories(${bundle} PUBLIC ${PROJECT_SOURCE_DIR}/src)
      velk_warnings(${bundle})
    endif()
    # Sources keep the order of the calls: the batch is compiled in it.
    target_sources(${bundle} PRIVATE ${srcs})
    add_library(${name} INTERFACE)
    target_link_libraries(${name} INTERFACE ${bundle})
    velk_library_link(${name} ${A_DEPS})
  elseif(srcs)
    add_library(${name} STATIC ${srcs})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} PUBLIC ${A_DEPS})
    velk_warnings(${name})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} INTERFACE ${A_DEPS})
  endif()
endfunction()

# One test program made of every *_test.cpp of several folders, compiled as
# one batch: the folders' tests share their headers' code (the fixtures, the
# simulators' and GoogleTest's templates), which one batch compiles once, and
# one program is linked instead of one per folder. Their file-local names must
# not meet, as in a bundle. velk_test_program(name DIRS dir... LIBS lib...)
function(velk_test_program name)
  cmake_parse_arguments(A "" "" "DIRS;LIBS;COSTS" ${ARGN})
  set(srcs)
  set(dirs)
  foreach(dir IN LISTS A_DIRS)
    file(GLOB_RECURSE dir_srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*_test.cpp)
    if(dir_srcs)
      list(APPEND srcs ${dir_srcs})
      list(APPEND dirs ${CMAKE_CURRENT_SOURCE_DIR}/${dir})
    endif()
  endforeach()
  if(NOT srcs)
    return()
  endif()
  add_executable(${name} ${srcs})
  # A batch as large as a bundle's, and as much memory to compile (file by
  # file, each file takes no more than any other).
  if(CMAKE_UNITY_BUILD)
    set_property(TARGET ${name} PROPERTY JOB_POOL_COMPILE velk_bundles)
  endif()
  target_link_libraries(${name} PRIVATE velk_test_support GTest::gtest GTest::gmock ${A_LIBS})
  velk_warnings(${name})
  # One test per folder (cmake/VelkTestSuites.cmake), written when the
  # program is linked and read by CTest.
  string(REGEX REPLACE "^velk_(.*)_tests$" "\\1" prefix ${name})
  set(suites "${CMAKE_CURRENT_BINARY_DIR}/${name}_suites.cmake")
  string(REPLACE ";" "," dir_list "${dirs}")
  string(REPLACE ";" "," cost_list "${A_COSTS}")
  add_custom_command(TARGET ${name} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -DBINARY=$<TARGET_FILE:${name}> -DPREFIX=${prefix} -DOUT=${suites}
      -DWORKDIR=${CMAKE_CURRENT_BINARY_DIR} -DTIMEOUT=600 "-DENVIRONMENT=${VELK_TEST_ENVIRONMENT}"
      "-DDIRS=${dir_list}" "-DCOSTS=${cost_list}"
      -P ${PROJECT_SOURCE_DIR}/cmake/VelkTestSuites.cmake
    BYPRODUCTS ${suites}
    VERBATIM)
  set(include "${CMAKE_CURRENT_BINARY_DIR}/${name}_include.cmake")
  file(WRITE ${include}
    "if(EXISTS [==[${suites}]==])\n  include([==[${suites}]==])\nelse()\n"
    "  add_test(${name}_NOT_BUILT ${name}_NOT_BUILT)\nendif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include})
endfunction()
