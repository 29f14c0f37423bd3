# What `cmake --install` puts where (GNUInstallDirs), and the Debian package
# `make package` builds from it with CPack.
#
#   lib/libkestrin.so.1.0.0, .so.1 (SONAME), .so   the module and library
#   include/kestrin/module.h and the headers it needs (kept in their source
#     layout under include/kestrin)
#   lib/cmake/Kestrin/                             find_package(Kestrin): Kestrin::kestrin
#   lib/pkgconfig/kestrin.pc                       pkg-config kestrin
#   lib/kestrin/libkestrin-office.so, libkestrin-cups.so   the office and the
#     print spooler, loaded on first use beside the library and the commands
#     module (platform/modules/lazy_module.h); libkestrin-svg.so and
#     libkestrin-text.so (metafiles, shaped text) are installed by their
#     own folders' rules
#   bin/kestrin, share/man/man1/kestrin.1.gz, share/bash-completion/completions/kestrin
include(CMakePackageConfigHelpers)

set(KESTRIN_CMAKE_DIR "${CMAKE_INSTALL_LIBDIR}/cmake/Kestrin")

install(TARGETS kestrin_module EXPORT KestrinTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT development)
install(TARGETS kestrin_cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime)
install(TARGETS kestrin_office_module kestrin_cups_module
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}/kestrin COMPONENT runtime)
# Code that needs a module looks for it relative to its own folder: from
# each installed folder that holds such code (the commands module, the
# library, the command, the Python package) the way to lib/kestrin.
set(module_code_dirs "${CMAKE_INSTALL_LIBDIR}/kestrin" "${CMAKE_INSTALL_LIBDIR}" "${CMAKE_INSTALL_BINDIR}")
if(DEFINED KESTRIN_PYTHON_INSTALL_DIR AND NOT IS_ABSOLUTE "${KESTRIN_PYTHON_INSTALL_DIR}")
  list(APPEND module_code_dirs "${KESTRIN_PYTHON_INSTALL_DIR}/kestrin")
endif()
set(module_relative_dirs "")
foreach(dir IN LISTS module_code_dirs)
  file(RELATIVE_PATH relative "/prefix/${dir}" "/prefix/${CMAKE_INSTALL_LIBDIR}/kestrin")
  if(relative STREQUAL "")
    set(relative ".")
  endif()
  string(APPEND module_relative_dirs "${relative}:")
endforeach()
target_compile_definitions(kestrin_modules PRIVATE KESTRIN_MODULE_RELATIVE_DIRS="${module_relative_dirs}")

install(FILES include/kestrin/module.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/kestrin COMPONENT development)
install(FILES module/kestrin_module.h module/loader.h module/module_error.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/kestrin/module COMPONENT development)
install(FILES platform/result/result.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/kestrin/platform/result COMPONENT development)
install(FILES
    platform/automation/com.h
    platform/automation/dispatch.h
    platform/automation/guid.h
    platform/automation/hresult.h
    platform/automation/variant.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/kestrin/platform/automation COMPONENT development)

install(EXPORT KestrinTargets NAMESPACE Kestrin:: FILE KestrinTargets.cmake
  DESTINATION ${KESTRIN_CMAKE_DIR} COMPONENT development)
configure_package_config_file(cmake/install/KestrinConfig.cmake.in
  "${PROJECT_BINARY_DIR}/KestrinConfig.cmake" INSTALL_DESTINATION ${KESTRIN_CMAKE_DIR})
write_basic_package_version_file("${PROJECT_BINARY_DIR}/KestrinConfigVersion.cmake"
  COMPATIBILITY SameMajorVersion)
install(FILES "${PROJECT_BINARY_DIR}/KestrinConfig.cmake" "${PROJECT_BINARY_DIR}/KestrinConfigVersion.cmake"
  DESTINATION ${KESTRIN_CMAKE_DIR} COMPONENT development)

# The .pc file names the prefix the tree is installed into (--prefix, or the
# packaging prefix of CPack), so it is written at install time.
set(KESTRIN_PC_PREFIX "@KESTRIN_PC_PREFIX@")
configure_file(cmake/install/kestrin.pc.in "${PROJECT_BINARY_DIR}/kestrin.pc.in" @ONLY)
install(CODE "
  set(KESTRIN_PC_PREFIX \"\${CMAKE_INSTALL_PREFIX}\")
  configure_file(\"${PROJECT_BINARY_DIR}/kestrin.pc.in\" \"${PROJECT_BINARY_DIR}/kestrin.pc\" @ONLY)"
  COMPONENT development)
install(FILES "${PROJECT_BINARY_DIR}/kestrin.pc" DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig
  COMPONENT development)

# Installed compressed, as Debian's policy asks of manual pages (man reads
# either form).
configure_file(hosts/cli/kestrin.1.in "${PROJECT_BINARY_DIR}/kestrin.1" @ONLY)
find_program(KESTRIN_GZIP gzip REQUIRED)
add_custom_command(OUTPUT "${PROJECT_BINARY_DIR}/kestrin.1.gz"
  COMMAND ${KESTRIN_GZIP} -9 -n -c "${PROJECT_BINARY_DIR}/kestrin.1" > "${PROJECT_BINARY_DIR}/kestrin.1.gz"
  DEPENDS "${PROJECT_BINARY_DIR}/kestrin.1"
  VERBATIM)
add_custom_target(kestrin_man_page ALL DEPENDS "${PROJECT_BINARY_DIR}/kestrin.1.gz")
install(FILES "${PROJECT_BINARY_DIR}/kestrin.1.gz" DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT runtime)
install(FILES hosts/cli/kestrin.bash-completion DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
  RENAME kestrin COMPONENT runtime)

# make package: one Debian package with everything above; its dependencies
# come from the shared libraries the binaries link (dpkg-shlibdeps), plus the
# office that `kestrin convert` starts and the fonts "Arial" resolves to.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kestrin)
set(CPACK_PACKAGE_VENDOR "Kestrin")
set(CPACK_PACKAGE_CONTACT "Kestrin developers <kestrin@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libreoffice-impress-nogui | libreoffice-impress, fonts-liberation")
# The Python package runs on the system's python3 (the version it was built
# for); its image view is a NumPy array and kestrin.dask needs Dask distributed.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "python3, python3-numpy")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "python3-distributed")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "The kestrin command converts presentations into PDF, multipage TIFF or\nslide images through LibreOffice and TIFF files into PDF, and drives the\ncontrol from a shell. libkestrin.so is the control's in-process module, with\nheaders, a CMake package and a pkg-config file for programs that embed it,
and the Python package kestrin.")
set(CPACK_STRIP_FILES OFF)
include(CPack)
