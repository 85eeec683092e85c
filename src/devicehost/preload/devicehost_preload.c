/* Preloaded into the command the device host runs, before umockdev's library. A served
 * node opens without becoming the opener's controlling terminal: a hidraw node never is one,
 * and a session leader (a Wine driver process) that got the node's PTY as its terminal would
 * be killed by SIGHUP when the node is unplugged. A read of a served node's PTY goes straight to
 * the PTY, past umockdev's read(), which would take the node's socket for the whole call: a program
 * that reads and writes one node from two threads (Wine's HID bus) would wait for its own write to
 * finish before it could read the answer that the write is held open for. Each read takes exactly
 * one report and acknowledges it to the host (see pty_protocol.h). Every other read passes on
 * unchanged. System calls are made raw, so neither umockdev nor a sanitizer sees or redirects them.
 */

#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdarg.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/types.h>
#include <unistd.h>

#include "pty_protocol.h"

#define UNIX98_PTY_SLAVE_MAJOR_FIRST 136
#define UNIX98_PTY_SLAVE_MAJOR_LAST 143

typedef ssize_t (*read_fn)(int, void*, size_t);
typedef int (*open_fn)(const char*, int, ...);
typedef int (*openat_fn)(int, const char*, int, ...);
typedef int (*open_chk_fn)(const char*, int);
typedef int (*openat_chk_fn)(int, const char*, int);
typedef ssize_t (*read_chk_fn)(int, void*, size_t, size_t);

static void* next_symbol(void** cache, const char* name) {
    void* symbol = __atomic_load_n(cache, __ATOMIC_ACQUIRE);
    if (symbol == NULL) {
        symbol = dlsym(RTLD_NEXT, name);
        __atomic_store_n(cache, symbol, __ATOMIC_RELEASE);
    }
    return symbol;
}

/* The served nodes' paths (the device host serves hidraw nodes only). */
static int is_node_path(const char* path) {
    static const char prefix[] = "/dev/hidraw";
    return path != NULL && strncmp(path, prefix, sizeof prefix - 1) == 0;
}

static int open_flags(const char* path, int flags) {
    return is_node_path(path) ? flags | O_NOCTTY : flags;
}

/* True when fd is the PTY of a node the host serves. */
static int is_served_pty(int fd) {
    struct stat st;
    if (syscall(SYS_fstat, fd, &st) != 0 || !S_ISCHR(st.st_mode))
        return 0;
    const unsigned major_number = major(st.st_rdev);
    if (major_number < UNIX98_PTY_SLAVE_MAJOR_FIRST || major_number > UNIX98_PTY_SLAVE_MAJOR_LAST)
        return 0;
    const char* testbed = getenv("UMOCKDEV_DIR");
    if (testbed == NULL)
        return 0;
    char marker[4096];
    const int length = snprintf(marker, sizeof marker, "%s/%s/%u:%u", testbed, TARVO_PTY_MARKER_DIR,
                                major_number, minor(st.st_rdev));
    if (length < 0 || (size_t)length >= sizeof marker)
        return 0;
    return syscall(SYS_faccessat, AT_FDCWD, marker, F_OK) == 0;
}

/* Tells the host that a report was taken: one byte into the PTY, which the host reads from
 * the master. A descriptor opened read-only is reopened for writing for that. */
static void acknowledge(int fd) {
    const unsigned char ack = TARVO_PTY_ACK;
    const int saved_errno = errno;
    const long flags = syscall(SYS_fcntl, fd, F_GETFL);
    if (flags >= 0 && (flags & O_ACCMODE) != O_RDONLY) {
        syscall(SYS_write, fd, &ack, 1);
    } else {
        char self[64];
        snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
        const long writer =
            syscall(SYS_openat, AT_FDCWD, self, O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
        if (writer >= 0) {
            syscall(SYS_write, (int)writer, &ack, 1);
            syscall(SYS_close, (int)writer);
        }
    }
    errno = saved_errno;
}

/* One whole report, like a read of hidraw: a report longer than count is cut off. */
static ssize_t read_report(int fd, void* buffer, size_t count) {
    unsigned char report[TARVO_PTY_MAX_REPORT];
    if (count == 0)
        return 0;
    const long length = syscall(SYS_read, fd, report, sizeof report);
    if (length == 0) {
        errno = EIO; /* the host hung the PTY up: the device is gone */
        return -1;
    }
    if (length < 0)
        return length;
    const size_t given = (size_t)length < count ? (size_t)length : count;
    memcpy(buffer, report, given);
    acknowledge(fd);
    return (ssize_t)given;
}

ssize_t read(int fd, void* buffer, size_t count) {
    static void* next;
    if (is_served_pty(fd))
        return read_report(fd, buffer, count);
    return ((read_fn)next_symbol(&next, "read"))(fd, buffer, count);
}

/* The fortified read of programs built with _FORTIFY_SOURCE. */
ssize_t __read_chk(int fd, void* buffer, size_t count, size_t buffer_size) {
    static void* next;
    if (count > buffer_size)
        abort();
    if (is_served_pty(fd))
        return read_report(fd, buffer, count);
    return ((read_chk_fn)next_symbol(&next, "__read_chk"))(fd, buffer, count, buffer_size);
}

/* The opens of glibc's interface, each passing on to the next library (umockdev's, which
 * redirects the node to its PTY). The mode is passed whenever a file may be created. */
#define MODE_ARGUMENT(flags, mode)                                    \
    mode_t mode = 0;                                                  \
    if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) { \
        va_list arguments;                                            \
        va_start(arguments, flags);                                   \
        mode = va_arg(arguments, mode_t);                             \
        va_end(arguments);                                            \
    }

#define DEFINE_OPEN(name)                                                                 \
    int name(const char* path, int flags, ...) {                                          \
        static void* next;                                                                \
        MODE_ARGUMENT(flags, mode)                                                        \
        return ((open_fn)next_symbol(&next, #name))(path, open_flags(path, flags), mode); \
    }

#define DEFINE_OPENAT(name)                                                                     \
    int name(int directory, const char* path, int flags, ...) {                                 \
        static void* next;                                                                      \
        MODE_ARGUMENT(flags, mode)                                                              \
        return ((openat_fn)next_symbol(&next, #name))(directory, path, open_flags(path, flags), \
                                                      mode);                                    \
    }

DEFINE_OPEN(open)
DEFINE_OPEN(open64)
DEFINE_OPENAT(openat)
DEFINE_OPENAT(openat64)

/* The fortified opens, called when the flags are not known at compile time. */
int __open_2(const char* path, int flags) {
    static void* next;
    return ((open_chk_fn)next_symbol(&next, "__open_2"))(path, open_flags(path, flags));
}

int __open64_2(const char* path, int flags) {
    static void* next;
    return ((open_chk_fn)next_symbol(&next, "__open64_2"))(path, open_flags(path, flags));
}

int __openat_2(int directory, const char* path, int flags) {
    static void* next;
    return ((openat_chk_fn)next_symbol(&next, "__openat_2"))(directory, path,
                                                             open_flags(path, flags));
}

int __openat64_2(int directory, const char* path, int flags) {
    static void* next;
    return ((openat_chk_fn)next_symbol(&next, "__openat64_2"))(directory, path,
                                                               open_flags(path, flags));
}
