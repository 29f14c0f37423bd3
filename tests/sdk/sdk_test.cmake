# One step of the SDK tests (tests/sdk/CMakeLists.txt), by STEP:
#   install  cmake --install of the build tree into PREFIX
#   CppHost  examples/cpp-host built through find_package(Kestrin) and
#            through pkg-config, and run
#   QtHost   examples/qt-host built through find_package(Kestrin COMPONENTS Qt)
#            and run off screen: its screenshot shows the image
#   Python   examples/python/image_stats.py on the installed package
#   PythonPip  pip install of hosts/python (pyproject.toml) against PREFIX
#   Abi      abidiff of the installed libraries against tests/sdk/abi/
#   AbiDump  writes tests/sdk/abi/ afresh
cmake_minimum_required(VERSION 3.25)

function(run)
  cmake_parse_arguments(R "" "OUTPUT;RESULT" "COMMAND" ${ARGN})
  execute_process(COMMAND ${R_COMMAND} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(R_RESULT)
    set(${R_RESULT} "${status}" PARENT_SCOPE)
  elseif(NOT status EQUAL 0)
    message(FATAL_ERROR "failed (${status}): ${R_COMMAND}\n${out}\n${err}")
  endif()
  if(R_OUTPUT)
    set(${R_OUTPUT} "${out}" PARENT_SCOPE)
  endif()
endfunction()

# Builds an example with CMake against PREFIX into WORK_DIR/NAME.
function(build_example name)
  set(binary "${WORK_DIR}/${name}")
  file(REMOVE_RECURSE "${binary}")
  run(COMMAND "${CMAKE_COMMAND}" -S "${SOURCE_DIR}/examples/${name}" -B "${binary}" -G "${GENERATOR}"
              "-DCMAKE_CXX_COMPILER=${CXX}" "-DCMAKE_PREFIX_PATH=${PREFIX}" "-DCMAKE_CXX_FLAGS=${EXTRA_FLAGS}")
  run(COMMAND "${CMAKE_COMMAND}" --build "${binary}")
endfunction()

set(libdir "${PREFIX}/${LIBDIR}")
set(ENV{KESTRIN_REGISTRY} "${WORK_DIR}/registry")

if(STEP STREQUAL "install")
  file(REMOVE_RECURSE "${PREFIX}")
  run(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}")

elseif(STEP STREQUAL "CppHost")
  build_example(cpp-host)
  # The control adds the extension to the name it saves under.
  set(output "${WORK_DIR}/cpp-host")
  file(REMOVE "${output}.png")
  run(COMMAND "${WORK_DIR}/cpp-host/cpp-host" "${IMAGE}" "${output}" OUTPUT printed)
  if(NOT printed MATCHES "typed: 128x128\nby name: SaveAsPng S_OK\n" OR NOT EXISTS "${output}.png")
    message(FATAL_ERROR "cpp-host printed '${printed}'")
  endif()
  # The same program through pkg-config.
  set(ENV{PKG_CONFIG_PATH} "${libdir}/pkgconfig")
  run(COMMAND pkg-config --cflags --libs kestrin OUTPUT flags)
  separate_arguments(flags UNIX_COMMAND "${flags}")
  separate_arguments(extra UNIX_COMMAND "${EXTRA_FLAGS}")
  run(COMMAND "${CXX}" ${extra} "${SOURCE_DIR}/examples/cpp-host/main.cpp" ${flags}
              "-Wl,-rpath,${libdir}" -o "${WORK_DIR}/cpp-host-pkg-config")
  run(COMMAND "${WORK_DIR}/cpp-host-pkg-config" "${IMAGE}" "${output}" OUTPUT printed)
  if(NOT printed MATCHES "typed: 128x128\n")
    message(FATAL_ERROR "cpp-host built with pkg-config printed '${printed}'")
  endif()

elseif(STEP STREQUAL "QtHost")
  build_example(qt-host)
  set(shot "${WORK_DIR}/qt-host.png")
  file(REMOVE "${shot}")
  set(qt_environment QT_QPA_PLATFORM=offscreen)
  if(EXTRA_FLAGS MATCHES "sanitize=address")
    # What Qt and fontconfig keep until exit is not the example's to free.
    list(APPEND qt_environment ASAN_OPTIONS=detect_leaks=0)
  endif()
  run(COMMAND "${CMAKE_COMMAND}" -E env ${qt_environment} "${WORK_DIR}/qt-host/qt-host" "${IMAGE}" "${shot}")
  # The window holds the image's pixels: a check program of the build tree
  # finds the image's rows in the screenshot.
  run(COMMAND "${BUILD_DIR}/tests/sdk/sdk_image_shown" "${shot}" "${IMAGE}" OUTPUT found)
  if(NOT found MATCHES "^shown at")
    message(FATAL_ERROR "qt-host's screenshot does not show the image: ${found}")
  endif()

elseif(STEP STREQUAL "Python")
  run(COMMAND "${CMAKE_COMMAND}" -E env "PYTHONPATH=${PREFIX}/${PYTHON_DIR}"
              "${PYTHON}" "${SOURCE_DIR}/examples/python/image_stats.py" "${IMAGE}" OUTPUT printed)
  if(NOT printed MATCHES "^kestrin ${VERSION}: 128x128, [34] channels\nmean red [0-9.]+ green [0-9.]+ blue [0-9.]+\ngrey: channels equal True\n")
    message(FATAL_ERROR "image_stats.py printed '${printed}'")
  endif()

elseif(STEP STREQUAL "PythonPip")
  # pip builds hosts/python against the installed tree into a virtual
  # environment, offline, with the backend the system has.
  # meson-python writes a file beside pyproject.toml, so it builds a copy.
  set(venv "${WORK_DIR}/venv")
  set(project "${WORK_DIR}/python-project")
  file(REMOVE_RECURSE "${venv}" "${project}")
  file(COPY "${SOURCE_DIR}/hosts/python/" DESTINATION "${project}" PATTERN ".mesonpy-native-file.ini" EXCLUDE)
  run(COMMAND "${PYTHON}" -m venv --system-site-packages "${venv}")
  run(COMMAND "${CMAKE_COMMAND}" -E env "PKG_CONFIG_PATH=${libdir}/pkgconfig" PIP_NO_CACHE_DIR=1
              "${venv}/bin/python" -m pip install --no-build-isolation --no-index --no-deps "${project}")
  file(WRITE "${WORK_DIR}/use_pip_kestrin.py"
       "import kestrin\n"
       "print(kestrin.__version__, kestrin.__file__.startswith('${venv}'))\n"
       "with kestrin.Control() as control:\n"
       "    control.LoadImage('${IMAGE}')\n"
       "    print(control.GetWidth(), control.image.shape)\n"
       "try:\n"
       "    kestrin.Converter()\n"
       "except ImportError as error:\n"
       "    print('no converter')\n")
  run(COMMAND "${CMAKE_COMMAND}" -E env "LD_LIBRARY_PATH=${libdir}" "${venv}/bin/python" "${WORK_DIR}/use_pip_kestrin.py"
      OUTPUT printed)
  if(NOT printed STREQUAL "${VERSION} True\n128 (128, 128, 3)\nno converter\n")
    message(FATAL_ERROR "the package pip built printed '${printed}'")
  endif()
  file(REMOVE_RECURSE "${venv}" "${project}")

elseif(STEP STREQUAL "Abi" OR STEP STREQUAL "AbiDump")
  foreach(library kestrin kestrin-qt)
    set(object "${libdir}/lib${library}.so.${VERSION}")
    if(NOT EXISTS "${object}")
      continue()
    endif()
    # Kept compressed: the dump names every type the exported functions
    # reach, the C++ library's among them.
    set(kept "${SOURCE_DIR}/tests/sdk/abi/lib${library}.abi.gz")
    set(dumped "${WORK_DIR}/lib${library}.abi")
    # Only the types the installed headers declare count.
    run(COMMAND "${ABIDW}" --headers-dir "${PREFIX}/include" --drop-private-types --no-corpus-path
                --no-show-locs --no-comp-dir-path --drop-undefined-syms --no-elf-needed
                --out-file "${dumped}" "${object}")
    if(STEP STREQUAL "AbiDump")
      execute_process(COMMAND gzip -9 -n -c "${dumped}" OUTPUT_FILE "${kept}" RESULT_VARIABLE status)
      if(NOT status EQUAL 0)
        message(FATAL_ERROR "gzip failed on ${dumped}")
      endif()
      message(STATUS "wrote ${kept}")
      continue()
    endif()
    execute_process(COMMAND gzip -d -c "${kept}" OUTPUT_FILE "${WORK_DIR}/lib${library}.kept.abi" RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "cannot read ${kept}")
    endif()
    run(COMMAND "${ABIDIFF}" --no-show-locs "${WORK_DIR}/lib${library}.kept.abi" "${dumped}" OUTPUT report RESULT status)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "the ABI of lib${library}.so differs from tests/sdk/abi/lib${library}.abi.gz "
                          "(abidiff status ${status}); if the change is meant, "
                          "cmake --build BUILD --target abi-dump writes the dump afresh:\n${report}")
    endif()
  endforeach()

else()
  message(FATAL_ERROR "unknown STEP '${STEP}'")
endif()
