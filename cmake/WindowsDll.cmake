# SPDX-License-Identifier: MIT
# Windows DLL packaging shared by corvex.dll, pendrel.dll and the emulated FTD2XX.dll.
#
# rfenc_windows_dll(<target> DEF <def> [DECORATED_DEF <def>] [NO_IMPORT_LIBRARY])
#   DEF            the export list with undecorated names at fixed ordinals; the linker exports
#                  exactly these (no __declspec(dllexport) anywhere, which would add decorated
#                  duplicates on 32-bit builds).
#   DECORATED_DEF  the same list with stdcall names decorated by their argument bytes
#                  (rf_init@8): on 32-bit builds the host import library comes from it through
#                  `dlltool -k`, so hosts link against rf_init@8 and call rf_init.
# The DLL is named <target>.dll (no "lib" prefix); the import library lib<target>.dll.a.
#
# rfenc_ordinal_imports(<target> NAME <name> DEF <def>)
#   Builds an import library from an import .def (entries `name @N NONAME`) and links it into
#   <target>, so the DLL binds those functions by ordinal when it is loaded.

# The MinGW toolchain files name dlltool; other Windows toolchains find it here.
if(NOT RFENC_DLLTOOL)
    find_program(RFENC_DLLTOOL NAMES ${CMAKE_C_COMPILER_TARGET}-dlltool dlltool REQUIRED)
endif()

function(rfenc_windows_dll target)
    cmake_parse_arguments(ARG "NO_IMPORT_LIBRARY" "DEF;DECORATED_DEF" "" ${ARGN})
    get_filename_component(def ${ARG_DEF} ABSOLUTE)
    set_target_properties(${target} PROPERTIES PREFIX "" IMPORT_PREFIX "lib" IMPORT_SUFFIX ".dll.a")
    target_link_options(${target} PRIVATE ${def})
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${def})
    if(CMAKE_SIZEOF_VOID_P EQUAL 4)
        # The .def names rf_init; the object holds _rf_init@8: let ld match them quietly.
        target_link_options(${target} PRIVATE -Wl,--enable-stdcall-fixup)
    endif()
    if(ARG_NO_IMPORT_LIBRARY)
        return()
    endif()
    # The linker's own import library carries undecorated names, which 32-bit hosts cannot link
    # against; replace it with one from dlltool.
    set(implib_def ${def})
    set(kill_at)
    if(CMAKE_SIZEOF_VOID_P EQUAL 4 AND ARG_DECORATED_DEF)
        get_filename_component(implib_def ${ARG_DECORATED_DEF} ABSOLUTE)
        set(kill_at -k)
    endif()
    add_custom_command(TARGET ${target} POST_BUILD
        COMMAND ${RFENC_DLLTOOL} ${kill_at} -d ${implib_def} -D $<TARGET_FILE_NAME:${target}>
                -l $<TARGET_LINKER_FILE:${target}>
        COMMENT "Import library for $<TARGET_FILE_NAME:${target}>"
        VERBATIM)
endfunction()

function(rfenc_ordinal_imports target)
    cmake_parse_arguments(ARG "" "NAME;DEF" "" ${ARGN})
    get_filename_component(def ${ARG_DEF} ABSOLUTE)
    set(implib ${CMAKE_CURRENT_BINARY_DIR}/lib${ARG_NAME}_imports.a)
    set(kill_at)
    if(CMAKE_SIZEOF_VOID_P EQUAL 4)
        set(kill_at -k)
    endif()
    add_custom_command(OUTPUT ${implib}
        COMMAND ${RFENC_DLLTOOL} ${kill_at} -d ${def} -l ${implib}
        DEPENDS ${def}
        COMMENT "Ordinal import library for ${ARG_NAME}"
        VERBATIM)
    add_custom_target(${target}_${ARG_NAME}_imports DEPENDS ${implib})
    add_dependencies(${target} ${target}_${ARG_NAME}_imports)
    target_link_libraries(${target} PRIVATE ${implib})
endfunction()
