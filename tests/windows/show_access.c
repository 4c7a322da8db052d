// SPDX-License-Identifier: MIT
// rfenc-win-show-access PATH...: prints each file's access list (its DACL) as the system reports
// it, in SDDL, one line a file ("PATH: D:(A;;FA;;;SY)..."). The Windows tests use it to see what
// access a file made by a program has; exit code 1 when a file's list cannot be read.
#include <windows.h>
// After windows.h.
#include <aclapi.h>
#include <sddl.h>
#include <stdio.h>

int main(int argc, char** argv) {
    int status = 0;
    for (int i = 1; i < argc; ++i) {
        PSECURITY_DESCRIPTOR descriptor = NULL;
        char* text = NULL;
        const DWORD result =
            GetNamedSecurityInfoA(argv[i], SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, NULL, NULL,
                                  NULL, NULL, &descriptor);
        if (result != ERROR_SUCCESS ||
            !ConvertSecurityDescriptorToStringSecurityDescriptorA(
                descriptor, SDDL_REVISION_1, DACL_SECURITY_INFORMATION, &text, NULL)) {
            printf("%s: no access list (error %lu)\n", argv[i],
                   result != ERROR_SUCCESS ? result : GetLastError());
            status = 1;
        } else {
            printf("%s: %s\n", argv[i], text);
        }
        LocalFree(text);
        LocalFree(descriptor);
    }
    return status;
}
