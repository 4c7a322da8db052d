# SPDX-License-Identifier: MIT
# Header-only Debian libraries for the MinGW cross builds. The cross compilers do not search
# /usr/include, and adding it would pull in glibc's headers; so the library's own folder is linked
# into a folder that holds nothing else, and a package of the same name offers it with -isystem
# (imported targets' folders are system folders): find_package(nlohmann_json) then works alike in
# the native and the cross builds.
if(NOT CMAKE_CROSSCOMPILING)
    return()
endif()

set(RFENC_HOST_INCLUDE_DIR /usr/include CACHE PATH
    "Where the host's header-only libraries are, for the cross builds")
set(rfenc_host_packages ${CMAKE_BINARY_DIR}/host-packages)

# nlohmann-json (Debian nlohmann-json3-dev): the headers and the host's version file.
set(rfenc_json_version_file /usr/share/cmake/nlohmann_json/nlohmann_jsonConfigVersion.cmake)
if(EXISTS ${RFENC_HOST_INCLUDE_DIR}/nlohmann/json.hpp AND EXISTS ${rfenc_json_version_file})
    set(dir ${rfenc_host_packages}/nlohmann_json)
    file(MAKE_DIRECTORY ${dir}/include)
    file(CREATE_LINK ${RFENC_HOST_INCLUDE_DIR}/nlohmann ${dir}/include/nlohmann SYMBOLIC)
    file(COPY_FILE ${rfenc_json_version_file} ${dir}/nlohmann_jsonConfigVersion.cmake)
    file(WRITE ${dir}/nlohmann_jsonConfig.cmake [=[
if(NOT TARGET nlohmann_json::nlohmann_json)
    add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
    set_target_properties(nlohmann_json::nlohmann_json PROPERTIES
        INTERFACE_INCLUDE_DIRECTORIES ${CMAKE_CURRENT_LIST_DIR}/include)
endif()
]=])
    set(nlohmann_json_DIR ${dir} CACHE PATH "nlohmann-json for the cross build" FORCE)
endif()

# Boost (Debian libboost-dev: Beast and Asio, header-only) and CLI11 (libcli11-dev), for the
# local service rfencd, offered the same way: Boost::headers and CLI11::CLI11.
function(rfenc_host_header_package name target headers version_file)
    if(NOT EXISTS ${RFENC_HOST_INCLUDE_DIR}/${headers} OR NOT EXISTS ${version_file})
        return()
    endif()
    set(dir ${rfenc_host_packages}/${name})
    file(MAKE_DIRECTORY ${dir}/include)
    file(CREATE_LINK ${RFENC_HOST_INCLUDE_DIR}/${headers} ${dir}/include/${headers} SYMBOLIC)
    file(COPY_FILE ${version_file} ${dir}/${name}ConfigVersion.cmake)
    file(WRITE ${dir}/${name}Config.cmake "
if(NOT TARGET ${target})
    add_library(${target} INTERFACE IMPORTED)
    set_target_properties(${target} PROPERTIES
        INTERFACE_INCLUDE_DIRECTORIES \${CMAKE_CURRENT_LIST_DIR}/include)
endif()
")
    set(${name}_DIR ${dir} CACHE PATH "${name} for the cross build" FORCE)
endfunction()
rfenc_host_header_package(Boost Boost::headers boost
    /usr/lib/x86_64-linux-gnu/cmake/Boost-1.74.0/BoostConfigVersion.cmake)
rfenc_host_header_package(CLI11 CLI11::CLI11 CLI /usr/share/cmake/CLI11/CLI11ConfigVersion.cmake)
