# SPDX-License-Identifier: MIT
# Run by `cmake --install`: writes corvex.pc and pendrel.pc for the prefix being installed to and
# installs them into <libdir>/pkgconfig. Set by the install code before it: RFENC_PC_TEMPLATE,
# RFENC_PC_WORK_DIR, RFENC_PC_LIBDIR, RFENC_PC_INCLUDEDIR, RFENC_PC_VERSION, RFENC_PC_LIBRARIES.
set(prefix "${CMAKE_INSTALL_PREFIX}")
foreach(kind LIBDIR INCLUDEDIR)
    if(IS_ABSOLUTE "${RFENC_PC_${kind}}")
        set(pc_${kind} "${RFENC_PC_${kind}}")
        set(abs_${kind} "${RFENC_PC_${kind}}")
    else()
        set(pc_${kind} "\${prefix}/${RFENC_PC_${kind}}")
        set(abs_${kind} "${prefix}/${RFENC_PC_${kind}}")
    endif()
endforeach()

set(description_corvex "Host library for serial contactless-card encoders (COM port)")
set(description_pendrel "Host library for USB contactless-card encoders and their COM-port device")

file(MAKE_DIRECTORY "${RFENC_PC_WORK_DIR}")
foreach(library IN LISTS RFENC_PC_LIBRARIES)
    set(RFENC_PC_PREFIX "${prefix}")
    set(RFENC_PC_LIBDIR_VALUE "${pc_LIBDIR}")
    set(RFENC_PC_INCLUDEDIR_VALUE "${pc_INCLUDEDIR}")
    set(RFENC_PC_NAME "${library}")
    set(RFENC_PC_DESCRIPTION "${description_${library}}")
    configure_file("${RFENC_PC_TEMPLATE}" "${RFENC_PC_WORK_DIR}/${library}.pc" @ONLY)
    file(INSTALL DESTINATION "${abs_LIBDIR}/pkgconfig" TYPE FILE
         FILES "${RFENC_PC_WORK_DIR}/${library}.pc")
endforeach()
