# SPDX-License-Identifier: MIT
# The program rfencd: the server half and the service half joined, its configuration file, the
# token and the allow-list commands. Built where the server is (Boost found).
if(NOT TARGET rfencd_server OR NOT TARGET rfencd_service)
    return()
endif()
find_package(CLI11 CONFIG QUIET)
if(NOT CLI11_FOUND)
    message(STATUS "rfencd: CLI11 (libcli11-dev) not found: the program is not built")
    return()
endif()
include(GNUInstallDirs)

add_library(rfencd_app STATIC
    ${CMAKE_CURRENT_LIST_DIR}/commands.cpp
    ${CMAKE_CURRENT_LIST_DIR}/config.cpp
    ${CMAKE_CURRENT_LIST_DIR}/config_edit.cpp
    ${CMAKE_CURRENT_LIST_DIR}/run_service.cpp)
if(WIN32)
    target_sources(rfencd_app PRIVATE ${CMAKE_CURRENT_LIST_DIR}/program_paths_windows.cpp
        ${CMAKE_CURRENT_LIST_DIR}/service_files_windows.cpp
        ${CMAKE_CURRENT_LIST_DIR}/service_mode_windows.cpp)
    target_link_libraries(rfencd_app PRIVATE advapi32 shell32 ole32 uuid)
else()
    target_sources(rfencd_app PRIVATE ${CMAKE_CURRENT_LIST_DIR}/program_paths_posix.cpp
        ${CMAKE_CURRENT_LIST_DIR}/service_mode_posix.cpp)
    target_link_libraries(rfencd_app PRIVATE rfenc_standard_streams)
endif()
target_link_libraries(rfencd_app PUBLIC rfencd_server rfencd_service PRIVATE rfenc_warnings)
# A program in its build tree serves the page from the sources.
target_compile_definitions(rfencd_app PRIVATE
    RFENCD_SOURCE_PAGE_DIR="${RFENC_SOURCE_ROOT}/web/service")

add_executable(rfencd ${CMAKE_CURRENT_LIST_DIR}/main.cpp)
target_link_libraries(rfencd PRIVATE rfencd_app CLI11::CLI11 rfenc_warnings)
# Beside rfcard (BUILD/tools), where the card core finds the libraries and emulators.
set_target_properties(rfencd PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/tools)
foreach(needed corvex pendrel ftd2xx_emu rfenc-emu-serial rfenc-emu-comdev)
    if(TARGET ${needed})
        add_dependencies(rfencd ${needed})
    endif()
endforeach()

# The program, its page, the system's configuration and the systemd unit (Linux).
if(WIN32)
    install(TARGETS rfencd RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    install(DIRECTORY ${RFENC_SOURCE_ROOT}/web/service/ DESTINATION ${CMAKE_INSTALL_BINDIR}/www)
    return()
endif()
set(RFENC_SYSTEMD_UNIT_DIR lib/systemd/system
    CACHE STRING "Folder of the installed systemd unit (relative to the prefix, or absolute)")
install(TARGETS rfencd RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(DIRECTORY ${RFENC_SOURCE_ROOT}/web/service/ DESTINATION ${CMAKE_INSTALL_DATADIR}/rfencd/www)
# PREFIX/etc/rfencd, or /etc/rfencd where the packaging sets the folder (Debian: /etc).
install(FILES ${RFENC_SOURCE_ROOT}/packaging/rfencd/rfencd.conf
        DESTINATION ${CMAKE_INSTALL_SYSCONFDIR}/rfencd)
install(FILES ${RFENC_SOURCE_ROOT}/packaging/rfencd/rfencd.service
        DESTINATION ${RFENC_SYSTEMD_UNIT_DIR})
install(FILES ${RFENC_SOURCE_ROOT}/docs/man/rfencd.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
