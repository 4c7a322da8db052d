# SPDX-License-Identifier: MIT
# rfenc_version_resource(<target> DESCRIPTION <text>)
#   Gives <target>'s DLL a VERSIONINFO resource (file and product version from project(VERSION),
#   description, original file name), which Explorer and GetFileVersionInfo show. The resource is
#   compiled by the toolchain's RC compiler (windres with MinGW) in an object library of its own,
#   so the C/C++ warning flags never reach it.
function(rfenc_version_resource target)
    cmake_parse_arguments(ARG "" "DESCRIPTION" "" ${ARGN})
    get_target_property(output_name ${target} OUTPUT_NAME)
    if(NOT output_name)
        set(output_name ${target})
    endif()
    set(RFENC_RC_DESCRIPTION "${ARG_DESCRIPTION}")
    set(RFENC_RC_INTERNAL_NAME "${output_name}")
    set(RFENC_RC_FILE_NAME "${output_name}.dll")
    set(RFENC_RC_VERSION_COMMAS
        "${PROJECT_VERSION_MAJOR},${PROJECT_VERSION_MINOR},${PROJECT_VERSION_PATCH},0")
    set(RFENC_RC_VERSION "${PROJECT_VERSION}")
    set(rc ${CMAKE_CURRENT_BINARY_DIR}/${target}_version.rc)
    configure_file(${RFENC_SOURCE_ROOT}/cmake/version.rc.in ${rc} @ONLY)
    add_library(${target}_version_resource OBJECT ${rc})
    target_link_libraries(${target} PRIVATE ${target}_version_resource)
endfunction()
