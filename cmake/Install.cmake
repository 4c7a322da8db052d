# SPDX-License-Identifier: MIT
# The install tree (GNUInstallDirs layout):
#   <libdir>/libcorvex.so.0.1.0, libcorvex.so.0 (SONAME), libcorvex.so (link time); likewise pendrel
#   <includedir>/corvex.h, pendrel.h
#   <libdir>/cmake/rfenc/  CMake package: find_package(rfenc) gives rfenc::corvex, rfenc::pendrel
#   <libdir>/pkgconfig/corvex.pc, pendrel.pc
#   lib/udev/rules.d/70-rfenc-encoder.rules (Linux, with pendrel; RFENC_UDEV_RULES_DIR)
#   lib/python3/dist-packages/rfenc/  the Python package (Linux; RFENC_PYTHON_INSTALL_DIR)
# and on Linux, with the tools:
#   <bindir>/rfcard, rfenc-emu-serial, rfenc-emu-comdev; <libdir>/rfenc/libftd2xx-emu.so
#   <mandir>/man1/rfcard.1, rfenc-emu-serial.1, rfenc-emu-comdev.1
#   <datadir>/bash-completion/completions/rfcard
#   <docdir>/ README, CHANGELOG, LICENSE, docs, examples
include(CMakePackageConfigHelpers)

set(RFENC_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/rfenc
    CACHE STRING "Folder of the installed CMake package (relative to the prefix)")
set(RFENC_UDEV_RULES_DIR lib/udev/rules.d
    CACHE STRING "Folder of the installed udev rule (relative to the prefix, or absolute)")

set(rfenc_installed_libraries)
foreach(library corvex pendrel)
    if(NOT TARGET ${library})
        continue()
    endif()
    list(APPEND rfenc_installed_libraries ${library})
    # The same names inside this build as for a host of the installed package.
    add_library(rfenc::${library} ALIAS ${library})
    target_include_directories(${library} INTERFACE
        $<BUILD_INTERFACE:${RFENC_SOURCE_ROOT}/include>
        $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
    if(NOT WIN32)
        # libcorvex.so.0 is the name hosts bind to; the file carries the full version.
        set_target_properties(${library} PROPERTIES
            VERSION ${PROJECT_VERSION} SOVERSION ${RFENC_SOVERSION})
    endif()
endforeach()

install(TARGETS ${rfenc_installed_libraries} EXPORT rfencTargets
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(FILES ${RFENC_SOURCE_ROOT}/include/corvex.h ${RFENC_SOURCE_ROOT}/include/pendrel.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

install(EXPORT rfencTargets NAMESPACE rfenc:: DESTINATION ${RFENC_INSTALL_CMAKEDIR})
configure_package_config_file(${RFENC_SOURCE_ROOT}/cmake/rfencConfig.cmake.in
    ${CMAKE_CURRENT_BINARY_DIR}/rfencConfig.cmake
    INSTALL_DESTINATION ${RFENC_INSTALL_CMAKEDIR})
# The exports never change within a SONAME version, so any 0.x package serves a 0.y host.
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/rfencConfigVersion.cmake
    COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/rfencConfig.cmake
              ${CMAKE_CURRENT_BINARY_DIR}/rfencConfigVersion.cmake
        DESTINATION ${RFENC_INSTALL_CMAKEDIR})

# pkg-config files are written when installing, so they name the prefix actually installed to
# (cmake --install --prefix DIR), not the one configured.
if(NOT WIN32)
    install(CODE "
        set(RFENC_PC_TEMPLATE \"${RFENC_SOURCE_ROOT}/cmake/rfenc.pc.in\")
        set(RFENC_PC_WORK_DIR \"${CMAKE_CURRENT_BINARY_DIR}/pkgconfig\")
        set(RFENC_PC_LIBDIR \"${CMAKE_INSTALL_LIBDIR}\")
        set(RFENC_PC_INCLUDEDIR \"${CMAKE_INSTALL_INCLUDEDIR}\")
        set(RFENC_PC_VERSION \"${PROJECT_VERSION}\")
        set(RFENC_PC_LIBRARIES \"${rfenc_installed_libraries}\")")
    install(SCRIPT ${RFENC_SOURCE_ROOT}/cmake/InstallPkgConfig.cmake)
endif()

# The tool, the emulators and what a Linux user of the encoders needs beside them.
if(NOT WIN32 AND TARGET rfcard)
    install(TARGETS rfenc-emu-serial rfenc-emu-comdev RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    # A driver for RFENC_D2XX, not a library to link: kept out of the loader's folders.
    install(TARGETS ftd2xx_emu LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}/rfenc)
    # rfcard.1 and rfcard's bash completion are made from its command table (tools/rfcard).
    install(FILES ${RFENC_SOURCE_ROOT}/docs/man/rfenc-emu-serial.1
                  ${RFENC_SOURCE_ROOT}/docs/man/rfenc-emu-comdev.1
            DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()

# The USB encoder's udev rule goes with the library that opens the device, so a host that
# installs only libpendrel gets it too.
if(NOT WIN32 AND TARGET pendrel)
    install(FILES ${RFENC_SOURCE_ROOT}/packaging/udev/70-rfenc-encoder.rules
            DESTINATION ${RFENC_UDEV_RULES_DIR})
endif()

# The Python package (pure Python over the libraries). For the prefix /usr this is where Debian's
# python3 looks; the package finds the libraries of its own prefix by itself.
set(RFENC_PYTHON_INSTALL_DIR lib/python3/dist-packages
    CACHE STRING "Folder of the installed Python package rfenc (relative to the prefix)")
option(RFENC_INSTALL_PYTHON "Install the Python package rfenc with the libraries" ON)
if(NOT WIN32 AND RFENC_INSTALL_PYTHON AND TARGET corvex AND TARGET pendrel)
    install(DIRECTORY ${RFENC_SOURCE_ROOT}/python/rfenc DESTINATION ${RFENC_PYTHON_INSTALL_DIR}
            FILES_MATCHING PATTERN "*.py" PATTERN "__pycache__" EXCLUDE)
endif()

install(FILES ${RFENC_SOURCE_ROOT}/README.md ${RFENC_SOURCE_ROOT}/CHANGELOG.md
              ${RFENC_SOURCE_ROOT}/LICENSE ${RFENC_SOURCE_ROOT}/docs/install.md
              ${RFENC_SOURCE_ROOT}/docs/linux-usb-access.md ${RFENC_SOURCE_ROOT}/docs/windows.md
              ${RFENC_SOURCE_ROOT}/docs/wire-trace.md ${RFENC_SOURCE_ROOT}/docs/templates.md
              ${RFENC_SOURCE_ROOT}/docs/deliberate-differences.md
              ${RFENC_SOURCE_ROOT}/docs/architecture.md ${RFENC_SOURCE_ROOT}/docs/architecture.svg
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES ${RFENC_SOURCE_ROOT}/examples/CMakeLists.txt
              ${RFENC_SOURCE_ROOT}/examples/README.md
              ${RFENC_SOURCE_ROOT}/examples/corvex_issue.c
              ${RFENC_SOURCE_ROOT}/examples/pendrel_issue.c
              ${RFENC_SOURCE_ROOT}/examples/pendrel_comdev.c
              ${RFENC_SOURCE_ROOT}/examples/choose_encoder.c
              ${RFENC_SOURCE_ROOT}/examples/dynamic_library.h
        DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
install(FILES ${RFENC_SOURCE_ROOT}/examples/templates/room-card.json
        DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples/templates)
