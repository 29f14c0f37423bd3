# kestrin_add_test(NAME name SOURCES file... [LIBS target...] [LABELS label] [OFFICE filter [OFFICE_COUNT n]])
# Builds one GoogleTest executable, registers it with CTest and runs it in the
# tests folder so fixtures resolve. KESTRIN_CORPUS_DIR names the real-world
# test images (tests/data unless configured otherwise; see tests/support/test_data.h).
# Offices started by the tests keep their profile template in the build tree,
# not in the cache folder of the user who runs them. The discovered tests get
# their properties as words: a property holds one value (one label, one
# variable), and an empty value would drop out and shift the next property
# name into its place, so every test gets a label (its folder's name unless
# LABELS names one). The tests that the GoogleTest filter OFFICE names ("*"
# for all) start LibreOffice and take an office slot (below), or n slots
# (every slot there is when there are fewer) when each runs n offices at once.
set(KESTRIN_TEST_ENVIRONMENT "KESTRIN_OFFICE_PROFILE_CACHE=${PROJECT_BINARY_DIR}/test-office-profiles")

# How many tests that start an office run at once: one a core, and a
# gigabyte and a half of memory each (an office converting a deck holds 150
# to 300 MB, a test may run a second one to make its fixture, and the test
# itself grows several times over in the sanitizer build). Without the
# slots a `ctest -j` would start an office beside every other test. CTest
# hands out the slots of the resource spec file, which the top-level
# CTestTestfile names, so a bare `ctest` in the build tree honours it too.
set(KESTRIN_TEST_OFFICES 0 CACHE STRING
  "How many tests that start an office run at once (0: from the machine's cores and memory)")
if(KESTRIN_TEST_OFFICES GREATER 0)
  set(kestrin_office_slots ${KESTRIN_TEST_OFFICES})
else()
  cmake_host_system_information(RESULT kestrin_cores QUERY NUMBER_OF_LOGICAL_CORES)
  cmake_host_system_information(RESULT kestrin_memory_mib QUERY TOTAL_PHYSICAL_MEMORY)
  math(EXPR kestrin_office_slots "${kestrin_memory_mib} * 2 / 3072")
  if(kestrin_cores LESS kestrin_office_slots)
    set(kestrin_office_slots ${kestrin_cores})
  endif()
  if(kestrin_office_slots LESS 2)
    set(kestrin_office_slots 2)
  endif()
endif()
set(KESTRIN_TEST_RESOURCE_SPEC_FILE "${PROJECT_BINARY_DIR}/test-resources.json")
file(CONFIGURE OUTPUT "${KESTRIN_TEST_RESOURCE_SPEC_FILE}" CONTENT
  "{\"version\": {\"major\": 1, \"minor\": 0}, \"local\": [{\"office\": [{\"id\": \"0\", \"slots\": ${kestrin_office_slots}}]}]}\n")
set(CTEST_RESOURCE_SPEC_FILE "${KESTRIN_TEST_RESOURCE_SPEC_FILE}")
# What a test that starts one office asks for, as RESOURCE_GROUPS.
set(KESTRIN_OFFICE_TEST_RESOURCE "office:1")

# The tests that start an office, for the structure test, one a line:
# "program PATH FILTER" for the tests of a test program that FILTER (a
# GoogleTest filter) names, "test NAME" for a test registered by name.
set(KESTRIN_OFFICE_TEST_LIST "${PROJECT_BINARY_DIR}/office-tests.txt")
set_property(GLOBAL PROPERTY KESTRIN_OFFICE_TESTS "")

function(kestrin_add_test)
  cmake_parse_arguments(T "" "NAME;OFFICE;OFFICE_COUNT" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main)
  target_compile_definitions(${T_NAME} PRIVATE
    KESTRIN_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    KESTRIN_BINARY_DIR="${PROJECT_BINARY_DIR}"
    KESTRIN_CORPUS_DIR="${KESTRIN_CORPUS_DIR}")
  if(NOT T_LABELS)
    get_filename_component(T_LABELS "${CMAKE_CURRENT_SOURCE_DIR}" NAME)
  endif()
  list(LENGTH T_LABELS label_count)
  if(NOT label_count EQUAL 1)
    message(FATAL_ERROR "kestrin_add_test(${T_NAME}): its tests carry one label, not '${T_LABELS}'")
  endif()
  set(properties LABELS "${T_LABELS}" ENVIRONMENT "${KESTRIN_TEST_ENVIRONMENT}")
  set(discovery WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}/tests DISCOVERY_TIMEOUT 60)
  if(NOT T_OFFICE)
    gtest_discover_tests(${T_NAME} ${discovery} PROPERTIES ${properties})
    return()
  endif()
  # The tests OFFICE names take an office slot; the program's others, if
  # any, are discovered apart without one.
  if(NOT T_OFFICE STREQUAL "*")
    gtest_discover_tests(${T_NAME} ${discovery} TEST_FILTER "-${T_OFFICE}" PROPERTIES ${properties})
  endif()
  set(resource "${KESTRIN_OFFICE_TEST_RESOURCE}")
  if(T_OFFICE_COUNT)
    set(count ${T_OFFICE_COUNT})
    if(count GREATER kestrin_office_slots)
      set(count ${kestrin_office_slots})
    endif()
    set(resource "office:${count}")
  endif()
  gtest_discover_tests(${T_NAME} ${discovery} TEST_FILTER "${T_OFFICE}"
    PROPERTIES ${properties} RESOURCE_GROUPS "${resource}")
  set_property(GLOBAL APPEND PROPERTY KESTRIN_OFFICE_TESTS "program $<TARGET_FILE:${T_NAME}> ${T_OFFICE}")
endfunction()

# kestrin_office_tests(name... [COUNT n]): tests registered with add_test
# that start an office (n offices at once) take as many office slots, or
# every slot there is when there are fewer.
function(kestrin_office_tests)
  cmake_parse_arguments(T "" "COUNT" "" ${ARGN})
  set(count 1)
  if(T_COUNT)
    set(count ${T_COUNT})
  endif()
  if(count GREATER kestrin_office_slots)
    set(count ${kestrin_office_slots})
  endif()
  set_tests_properties(${T_UNPARSED_ARGUMENTS} PROPERTIES RESOURCE_GROUPS "office:${count}")
  foreach(name IN LISTS T_UNPARSED_ARGUMENTS)
    set_property(GLOBAL APPEND PROPERTY KESTRIN_OFFICE_TESTS "test ${name}")
  endforeach()
endfunction()

# Written once every folder has registered its tests.
function(kestrin_write_office_test_list)
  get_property(entries GLOBAL PROPERTY KESTRIN_OFFICE_TESTS)
  list(JOIN entries "\n" content)
  file(GENERATE OUTPUT "${KESTRIN_OFFICE_TEST_LIST}" CONTENT "${content}\n")
endfunction()
cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL kestrin_write_office_test_list)
