// SPDX-License-Identifier: MIT
/* LD_PRELOAD shim for running Wine against pseudo-terminals standing in for COM ports.
 *
 * 1. A pty keeps no parity setting, so a second tcsetattr() asking for parity changes nothing
 *    and the kernel reports EINVAL; Wine then fails SetCommState with error 87. For pty file
 *    descriptors only, that EINVAL is reported as success.
 * 2. A pty has no modem lines: TIOCMGET/TIOCMSET/TIOCMBIS/TIOCMBIC are answered (no lines set)
 *    instead of failing, for pty file descriptors only.
 * 3. Safety: opening a real serial device (/dev/ttyS*, /dev/ttyUSB*, /dev/ttyACM*, ...) fails
 *    with EACCES, so a test can never reach the machine's own ports, whatever Wine maps.
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>

/* Unix98 pty slaves use majors 136..143; the legacy BSD slaves major 3. */
static int is_pty(int fd) {
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode)) return 0;
    unsigned int major_number = major(st.st_rdev);
    return (major_number >= 136 && major_number <= 143) || major_number == 3;
}

static int is_real_serial_path(const char* path) {
    static const char* const prefixes[] = {"/dev/ttyS", "/dev/ttyUSB", "/dev/ttyACM",
                                           "/dev/ttyAMA", "/dev/serial/", "/dev/ttyTHS",
                                           "/dev/ttymxc"};
    if (path == NULL) return 0;
    char resolved[4096];
    const char* checked = realpath(path, resolved) != NULL ? resolved : path;
    for (size_t i = 0; i < sizeof prefixes / sizeof prefixes[0]; ++i) {
        if (strncmp(checked, prefixes[i], strlen(prefixes[i])) == 0) return 1;
    }
    return 0;
}

typedef int (*tcsetattr_fn)(int, int, const struct termios*);
typedef int (*ioctl_fn)(int, unsigned long, ...);
typedef int (*open_fn)(const char*, int, ...);
typedef int (*openat_fn)(int, const char*, int, ...);

int tcsetattr(int fd, int actions, const struct termios* termios_p) {
    static tcsetattr_fn real;
    if (!real) real = (tcsetattr_fn)dlsym(RTLD_NEXT, "tcsetattr");
    int saved = errno;
    int rc = real(fd, actions, termios_p);
    if (rc != 0 && errno == EINVAL && is_pty(fd)) {
        errno = saved;
        return 0;
    }
    return rc;
}

int ioctl(int fd, unsigned long request, ...) {
    static ioctl_fn real;
    if (!real) real = (ioctl_fn)dlsym(RTLD_NEXT, "ioctl");
    va_list args;
    va_start(args, request);
    void* arg = va_arg(args, void*);
    va_end(args);
    int saved = errno;
    int rc = real(fd, request, arg);
    if (rc != 0 && (errno == ENOTTY || errno == EINVAL) && is_pty(fd)) {
        switch (request) {
            case TIOCMGET:
                if (arg) *(int*)arg = 0;
                errno = saved;
                return 0;
            case TIOCMSET:
            case TIOCMBIS:
            case TIOCMBIC:
                errno = saved;
                return 0;
            default:
                break;
        }
    }
    return rc;
}

static mode_t mode_arg(int flags, va_list args) {
    return (flags & (O_CREAT | O_TMPFILE)) ? (mode_t)va_arg(args, int) : 0;
}

int open(const char* path, int flags, ...) {
    static open_fn real;
    if (!real) real = (open_fn)dlsym(RTLD_NEXT, "open");
    va_list args;
    va_start(args, flags);
    mode_t mode = mode_arg(flags, args);
    va_end(args);
    if (is_real_serial_path(path)) {
        errno = EACCES;
        return -1;
    }
    return real(path, flags, mode);
}

int open64(const char* path, int flags, ...) {
    static open_fn real;
    if (!real) real = (open_fn)dlsym(RTLD_NEXT, "open64");
    va_list args;
    va_start(args, flags);
    mode_t mode = mode_arg(flags, args);
    va_end(args);
    if (is_real_serial_path(path)) {
        errno = EACCES;
        return -1;
    }
    return real(path, flags, mode);
}

int openat(int dirfd, const char* path, int flags, ...) {
    static openat_fn real;
    if (!real) real = (openat_fn)dlsym(RTLD_NEXT, "openat");
    va_list args;
    va_start(args, flags);
    mode_t mode = mode_arg(flags, args);
    va_end(args);
    if (is_real_serial_path(path)) {
        errno = EACCES;
        return -1;
    }
    return real(dirfd, path, flags, mode);
}

int openat64(int dirfd, const char* path, int flags, ...) {
    static openat_fn real;
    if (!real) real = (openat_fn)dlsym(RTLD_NEXT, "openat64");
    va_list args;
    va_start(args, flags);
    mode_t mode = mode_arg(flags, args);
    va_end(args);
    if (is_real_serial_path(path)) {
        errno = EACCES;
        return -1;
    }
    return real(dirfd, path, flags, mode);
}
