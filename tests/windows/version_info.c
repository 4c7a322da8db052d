/* SPDX-License-Identifier: MIT */
/* Shows a DLL's version resource as a Windows host reads it (GetFileVersionInfo, VerQueryValue):
 *   version_info FILE
 * prints "FileVersion a.b.c.d", "ProductVersion a.b.c.d" (the fixed part) and the strings
 * FileVersion, ProductVersion, OriginalFilename, ProductName and FileDescription. Exit 1 when
 * the file has no version resource. */
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>

static void show_fixed(const char* name, DWORD high, DWORD low) {
    printf("%s %u.%u.%u.%u\n", name, (unsigned)HIWORD(high), (unsigned)LOWORD(high),
           (unsigned)HIWORD(low), (unsigned)LOWORD(low));
}

int main(int argc, char** argv) {
    static const char* const strings[] = {"FileVersion", "ProductVersion", "OriginalFilename",
                                          "ProductName", "FileDescription"};
    DWORD ignored = 0;
    DWORD size;
    void* data;
    VS_FIXEDFILEINFO* fixed = NULL;
    UINT length = 0;
    size_t i;

    if (argc != 2) {
        fprintf(stderr, "usage: version_info FILE\n");
        return 2;
    }
    size = GetFileVersionInfoSizeA(argv[1], &ignored);
    if (size == 0) {
        printf("%s: no version resource (error %lu)\n", argv[1], (unsigned long)GetLastError());
        return 1;
    }
    data = malloc(size);
    if (data == NULL || !GetFileVersionInfoA(argv[1], 0, size, data) ||
        !VerQueryValueA(data, "\\", (void**)&fixed, &length) || length < sizeof *fixed) {
        printf("%s: the version resource cannot be read\n", argv[1]);
        free(data);
        return 1;
    }
    show_fixed("FileVersion", fixed->dwFileVersionMS, fixed->dwFileVersionLS);
    show_fixed("ProductVersion", fixed->dwProductVersionMS, fixed->dwProductVersionLS);
    for (i = 0; i < sizeof strings / sizeof strings[0]; ++i) {
        char path[96];
        char* value = NULL;
        snprintf(path, sizeof path, "\\StringFileInfo\\040904B0\\%s", strings[i]);
        if (VerQueryValueA(data, path, (void**)&value, &length) && value != NULL) {
            printf("%s=%s\n", strings[i], value);
        }
    }
    free(data);
    return 0;
}
