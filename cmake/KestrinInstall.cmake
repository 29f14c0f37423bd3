# What `cmake --install` puts where (GNUInstallDirs); debian/ splits it into
# the Debian packages.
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
#   lib/libkestrin-qt.so.1 and include/kestrin/qt/     find_package(Kestrin COMPONENTS Qt): Kestrin::qt
#   bin/kestrin-view with its manual page, icon, completion and desktop entry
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

# The public headers: <kestrin/module.h> (the module by name and by class
# factory), <kestrin/kestrin.h> (the typed control, the window-host and
# host-services interfaces, the headless window and services) and what they
# include, kept in their source layout under include/kestrin. What they
# declare with KESTRIN_API is what libkestrin.so exports.
install(FILES include/kestrin/module.h include/kestrin/kestrin.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/kestrin COMPONENT development)
set(KESTRIN_PUBLIC_HEADERS
  control/event_sink.h
  control/interface.h
  control/kestrin_ctrl.h
  control/member_expansion.h
  control/member_list.h
  module/kestrin_module.h
  module/loader.h
  module/module_error.h
  platform/export.h
  platform/automation/com.h
  platform/automation/connection_point.h
  platform/automation/dispatch.h
  platform/automation/dispatcher.h
  platform/automation/guid.h
  platform/automation/hresult.h
  platform/automation/type_info.h
  platform/automation/variant.h
  platform/control/colors.h
  platform/control/control_base.h
  platform/control/property_exchange.h
  platform/headless/headless_services.h
  platform/headless/headless_window.h
  platform/host/host_services.h
  platform/imaging/bitmap.h
  platform/imaging/status.h
  platform/result/result.h
  platform/window/geometry.h
  platform/window/surface.h
  platform/window/window_client.h
  platform/window/window_host.h
  presentation/conversion_events.h)
foreach(header IN LISTS KESTRIN_PUBLIC_HEADERS)
  get_filename_component(folder "${header}" DIRECTORY)
  install(FILES "${header}" DESTINATION "${CMAKE_INSTALL_INCLUDEDIR}/kestrin/${folder}" COMPONENT development)
endforeach()

# The Qt component: libkestrin-qt.so.1 and <kestrin/qt/kestrin_widget.h>,
# <kestrin/qt/qt_host_services.h>, in an export set of their own so that
# find_package(Kestrin) without the component needs no Qt.
if(TARGET kestrin_qt_shared)
  install(TARGETS kestrin_qt_shared EXPORT KestrinQtTargets
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT qt NAMELINK_COMPONENT qt-development)
  install(FILES hosts/qt/kestrin_widget.h hosts/qt/qt_host_services.h
    DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/kestrin/qt COMPONENT qt-development)
  install(EXPORT KestrinQtTargets NAMESPACE Kestrin:: FILE KestrinQtTargets.cmake
    DESTINATION ${KESTRIN_CMAKE_DIR} COMPONENT qt-development)
endif()

install(EXPORT KestrinTargets NAMESPACE Kestrin:: FILE KestrinTargets.cmake
  DESTINATION ${KESTRIN_CMAKE_DIR} COMPONENT development)
configure_package_config_file(cmake/install/KestrinConfig.cmake.in
  "${PROJECT_BINARY_DIR}/KestrinConfig.cmake" INSTALL_DESTINATION ${KESTRIN_CMAKE_DIR})
write_basic_package_version_file("${PROJECT_BINARY_DIR}/KestrinConfigVersion.cmake"
  COMPATIBILITY SameMajorVersion)
install(FILES "${PROJECT_BINARY_DIR}/KestrinConfig.cmake" "${PROJECT_BINARY_DIR}/KestrinConfigVersion.cmake"
  DESTINATION ${KESTRIN_CMAKE_DIR} COMPONENT development)

# The .pc file names the prefix the tree is installed into (--prefix, or the
# configured prefix; a DESTDIR staging folder is not part of it), so it is
# written at install time.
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

# kestrin-view's manual page, icon and bash completion (the program and its
# desktop entry install from hosts/qt/view_app).
if(TARGET kestrin_view_program)
  configure_file(hosts/qt/kestrin-view.1.in "${PROJECT_BINARY_DIR}/kestrin-view.1" @ONLY)
  add_custom_command(OUTPUT "${PROJECT_BINARY_DIR}/kestrin-view.1.gz"
    COMMAND ${KESTRIN_GZIP} -9 -n -c "${PROJECT_BINARY_DIR}/kestrin-view.1" > "${PROJECT_BINARY_DIR}/kestrin-view.1.gz"
    DEPENDS "${PROJECT_BINARY_DIR}/kestrin-view.1"
    VERBATIM)
  add_custom_target(kestrin_view_man_page ALL DEPENDS "${PROJECT_BINARY_DIR}/kestrin-view.1.gz")
  install(FILES "${PROJECT_BINARY_DIR}/kestrin-view.1.gz" DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT runtime)
  install(FILES hosts/qt/kestrin-view.svg
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps COMPONENT runtime)
  install(FILES hosts/qt/kestrin-view.bash-completion DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
    RENAME kestrin-view COMPONENT runtime)
endif()

# The Debian packages are made from debian/ with debhelper (make deb).
