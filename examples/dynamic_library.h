/* SPDX-License-Identifier: MIT */
/* Loading a library at run time: the one part of choose_encoder.c that differs between Linux
 * (dlopen, dlsym) and Windows (LoadLibraryEx, GetProcAddress). Copy it with the example. */
#ifndef DYNAMIC_LIBRARY_H
#define DYNAMIC_LIBRARY_H

#include <string.h>

/* A function found in a library, to be cast to the type it really has. */
typedef void (*DynamicFunction)(void);

#ifdef _WIN32
#include <stdio.h>
#include <windows.h>

typedef HMODULE DynamicLibrary;

/* corvex -> corvex.dll */
#define DYNAMIC_LIBRARY_FILE(name) name ".dll"

/* Searched in the program's folder, then the system folder, never the current folder (where
 * anyone could put a corvex.dll). pendrel.dll's FTD2XX.dll is searched the same way. */
static DynamicLibrary dynamic_library_open(const char* file) {
    return LoadLibraryExA(file, NULL,
                          LOAD_LIBRARY_SEARCH_APPLICATION_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
}

static DynamicFunction dynamic_library_function(DynamicLibrary library, const char* name) {
    return (DynamicFunction)GetProcAddress(library, name);
}

static void dynamic_library_close(DynamicLibrary library) {
    FreeLibrary(library);
}

/* Why the last open failed. */
static const char* dynamic_library_error(void) {
    static char text[40];
    snprintf(text, sizeof text, "Windows error %lu", (unsigned long)GetLastError());
    return text;
}

#else
#include <dlfcn.h>

typedef void* DynamicLibrary;

/* corvex -> libcorvex.so.0, the name the installed library goes by (the Debian package
 * libcorvex0, cmake --install), found by the loader's search (ld.so.conf, LD_LIBRARY_PATH). */
#define DYNAMIC_LIBRARY_FILE(name) "lib" name ".so.0"

/* RTLD_LOCAL: the two libraries export the same names; each keeps its own. */
static DynamicLibrary dynamic_library_open(const char* file) {
    return dlopen(file, RTLD_NOW | RTLD_LOCAL);
}

static DynamicFunction dynamic_library_function(DynamicLibrary library, const char* name) {
    /* ISO C has no cast from dlsym's object pointer to a function pointer: copy the bits. */
    void* address = dlsym(library, name);
    DynamicFunction function = NULL;
    memcpy(&function, &address, sizeof function);
    return function;
}

static void dynamic_library_close(DynamicLibrary library) {
    dlclose(library);
}

static const char* dynamic_library_error(void) {
    const char* text = dlerror();
    return text != NULL ? text : "unknown error";
}
#endif

#endif /* DYNAMIC_LIBRARY_H */
