# kestrin_add_test(NAME name SOURCES file... [LIBS target...] [LABELS label])
# Builds one GoogleTest executable, registers it with CTest and runs it in the
# tests folder so fixtures resolve. KESTRIN_CORPUS_DIR names the real-world
# test images (tests/data unless configured otherwise; see tests/support/test_data.h).
# Offices started by the tests keep their profile template in the build tree,
# not in the cache folder of the user who runs them. The discovered tests get
# their properties as words, so a property holds one value: one label, one
# variable.
set(KESTRIN_TEST_ENVIRONMENT "KESTRIN_OFFICE_PROFILE_CACHE=${PROJECT_BINARY_DIR}/test-office-profiles")

function(kestrin_add_test)
  cmake_parse_arguments(T "" "NAME" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main)
  target_compile_definitions(${T_NAME} PRIVATE
    KESTRIN_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    KESTRIN_BINARY_DIR="${PROJECT_BINARY_DIR}"
    KESTRIN_CORPUS_DIR="${KESTRIN_CORPUS_DIR}")
  gtest_discover_tests(${T_NAME}
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}/tests
    DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS "${T_LABELS}" ENVIRONMENT "${KESTRIN_TEST_ENVIRONMENT}")
endfunction()
