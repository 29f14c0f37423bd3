# Installs the build into a fresh prefix, checks what landed where, builds
# tests/install/consumer against it through find_package(Kestrin) and through
# pkg-config, and runs both programs and the installed command.
#
#   cmake -DBUILD_DIR=... -DSOURCE_DIR=... -DWORK_DIR=... -DIMAGE=... -DCXX=...
#         -DGENERATOR=... -DLIBDIR=lib [-DEXTRA_FLAGS=...] -DVERSION=... -P install_test.cmake
cmake_minimum_required(VERSION 3.25)

function(run)
  cmake_parse_arguments(R "" "OUTPUT" "COMMAND" ${ARGN})
  execute_process(COMMAND ${R_COMMAND} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "failed (${status}): ${R_COMMAND}\n${out}\n${err}")
  endif()
  if(R_OUTPUT)
    set(${R_OUTPUT} "${out}" PARENT_SCOPE)
  endif()
endfunction()

file(REMOVE_RECURSE "${WORK_DIR}")
set(prefix "${WORK_DIR}/prefix")
run(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${prefix}")

set(libdir "${prefix}/${LIBDIR}")
foreach(file
    "${libdir}/libkestrin.so" "${libdir}/libkestrin.so.1" "${libdir}/libkestrin.so.${VERSION}"
    "${prefix}/include/kestrin/module.h" "${prefix}/include/kestrin/platform/automation/variant.h"
    "${libdir}/cmake/Kestrin/KestrinConfig.cmake" "${libdir}/cmake/Kestrin/KestrinConfigVersion.cmake"
    "${libdir}/cmake/Kestrin/KestrinTargets.cmake" "${libdir}/pkgconfig/kestrin.pc"
    "${libdir}/kestrin/libkestrin-commands.so" "${libdir}/kestrin/libkestrin-office.so"
    "${libdir}/kestrin/libkestrin-cups.so" "${libdir}/kestrin/libkestrin-svg.so" "${libdir}/kestrin/libkestrin-text.so"
    "${prefix}/bin/kestrin" "${prefix}/share/man/man1/kestrin.1.gz"
    "${prefix}/share/bash-completion/completions/kestrin")
  if(NOT EXISTS "${file}")
    message(FATAL_ERROR "not installed: ${file}")
  endif()
endforeach()
run(COMMAND readelf -d "${libdir}/libkestrin.so.${VERSION}" OUTPUT dynamic)
if(NOT dynamic MATCHES "Library soname: \\[libkestrin\\.so\\.1\\]")
  message(FATAL_ERROR "libkestrin.so has no SONAME libkestrin.so.1:\n${dynamic}")
endif()
# The office, the spooler, librsvg and the text shaping load on first use
# from their modules: the library and the commands module link none of them.
foreach(object "${libdir}/libkestrin.so.${VERSION}" "${libdir}/kestrin/libkestrin-commands.so")
  run(COMMAND readelf -d "${object}" OUTPUT dynamic)
  if(dynamic MATCHES "libuno_|libcups|librsvg|libharfbuzz|libfribidi|libglib")
    message(FATAL_ERROR "${object} links the office, CUPS, librsvg or the text shaping:\n${dynamic}")
  endif()
endforeach()
run(COMMAND "${prefix}/bin/kestrin" --version OUTPUT version)
if(NOT version STREQUAL "kestrin ${VERSION}\n")
  message(FATAL_ERROR "kestrin --version printed '${version}'")
endif()
run(COMMAND man -l -Tutf8 "${prefix}/share/man/man1/kestrin.1.gz" OUTPUT manual)
# The installed command draws text with the installed text module.
execute_process(COMMAND "${CMAKE_COMMAND}" -E env LD_DEBUG=libs
                        "${prefix}/bin/kestrin" call LoadImage "${IMAGE}" -- DrawText 1 1 Hello -- GetWidth
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 0 OR NOT out STREQUAL "128\n")
  message(FATAL_ERROR "the installed kestrin call DrawText failed (${status}): ${out}")
endif()
string(FIND "${err}" "calling init: ${libdir}/kestrin/libkestrin-text.so" text_module)
if(text_module EQUAL -1)
  message(FATAL_ERROR "the installed kestrin call DrawText did not load ${libdir}/kestrin/libkestrin-text.so")
endif()

set(expected "128x128\n128x128\n")
set(ENV{KESTRIN_REGISTRY} "${WORK_DIR}/registry")

# Through find_package(Kestrin).
run(COMMAND "${CMAKE_COMMAND}" -S "${SOURCE_DIR}/tests/install/consumer" -B "${WORK_DIR}/with-cmake"
            -G "${GENERATOR}" "-DCMAKE_CXX_COMPILER=${CXX}" "-DCMAKE_PREFIX_PATH=${prefix}"
            "-DCMAKE_CXX_FLAGS=${EXTRA_FLAGS}")
run(COMMAND "${CMAKE_COMMAND}" --build "${WORK_DIR}/with-cmake")
run(COMMAND "${WORK_DIR}/with-cmake/consumer" "${IMAGE}" OUTPUT printed)
if(NOT printed STREQUAL expected)
  message(FATAL_ERROR "the CMake-built consumer printed '${printed}'")
endif()

# Through pkg-config.
set(ENV{PKG_CONFIG_PATH} "${libdir}/pkgconfig")
run(COMMAND pkg-config --modversion kestrin OUTPUT modversion)
if(NOT modversion STREQUAL "${VERSION}\n")
  message(FATAL_ERROR "pkg-config --modversion kestrin printed '${modversion}'")
endif()
run(COMMAND pkg-config --cflags --libs kestrin OUTPUT flags)
separate_arguments(flags UNIX_COMMAND "${flags}")
separate_arguments(extra UNIX_COMMAND "${EXTRA_FLAGS}")
run(COMMAND "${CXX}" ${extra} "${SOURCE_DIR}/tests/install/consumer/consumer.cpp" ${flags}
            "-Wl,-rpath,${libdir}" -o "${WORK_DIR}/with-pkg-config")
run(COMMAND "${WORK_DIR}/with-pkg-config" "${IMAGE}" OUTPUT printed)
if(NOT printed STREQUAL expected)
  message(FATAL_ERROR "the pkg-config-built consumer printed '${printed}'")
endif()
# The Python package, where the system's python3 finds it under that prefix.
if(PYTHON)
  file(WRITE "${WORK_DIR}/use_kestrin.py"
       "import kestrin\ncontrol = kestrin.Control()\ncontrol.LoadImage('${IMAGE}')\n"
       "print(control.GetWidth(), control.GetHeight())\n")
  run(COMMAND ${CMAKE_COMMAND} -E env "PYTHONPATH=${prefix}/${PYTHON_DIR}" "${PYTHON}" "${WORK_DIR}/use_kestrin.py"
      OUTPUT python_printed)
  if(NOT python_printed MATCHES "^128 128")
    message(FATAL_ERROR "import kestrin from the installed tree printed '${python_printed}'")
  endif()
endif()
# A presentation converts with the installed office module (the one beside
# the installed commands module, not the build tree's).
# In a sanitizer build the leak checker reports the UNO runtime's
# allocations for the life of the process: the suppressions for them sit in
# the static core, which the command itself does not link, so leak checking
# is off for this one run.
find_program(SOFFICE soffice)
set(convert_environment LD_DEBUG=libs)
if(EXTRA_FLAGS MATCHES "sanitize=address")
  list(APPEND convert_environment ASAN_OPTIONS=detect_leaks=0)
endif()
if(SOFFICE)
  execute_process(COMMAND "${CMAKE_COMMAND}" -E env ${convert_environment}
                          "${prefix}/bin/kestrin" convert "${SOURCE_DIR}/examples/presentation.fodp"
                          "${WORK_DIR}/presentation.pdf"
                  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0 OR NOT EXISTS "${WORK_DIR}/presentation.pdf")
    message(FATAL_ERROR "the installed kestrin convert failed (${status}):\n${out}\n${err}")
  endif()
  string(FIND "${err}" "calling init: ${libdir}/kestrin/libkestrin-office.so" office)
  if(office EQUAL -1)
    message(FATAL_ERROR "the installed kestrin convert did not load ${libdir}/kestrin/libkestrin-office.so")
  endif()
else()
  message(STATUS "soffice is not installed: the installed kestrin convert is not run")
endif()
file(REMOVE_RECURSE "${WORK_DIR}")
