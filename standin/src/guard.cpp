// SPDX-License-Identifier: Apache-2.0
// What the store directory may hold. The directory is opened once, without
// following a link, and checked: a directory of the calling user (or root)
// that neither group nor others may write. Everything in it is then reached
// through that descriptor, never through a link, and used only when it is
// of the expected type and belongs to the directory's owner. Since nobody
// else may change the directory, a check made before a use still holds at
// the use.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "internal.h"

namespace standin {

namespace {

uint32_t refuse(const std::string &shown, const std::string &what) {
    set_error(STANDIN_ERR_STORE, (shown + ": " + what).c_str());
    return STANDIN_ERR_STORE;
}

// What is wrong with a directory of the store, or null. `owner` is the uid
// it must have; the store directory itself passes NO_OWNER: the caller's
// or root's.
constexpr uint32_t NO_OWNER = UINT32_MAX;
const char *dir_fault(const struct stat &st, uint32_t owner) {
    if (S_ISLNK(st.st_mode))
        return "is a symbolic link";
    if (!S_ISDIR(st.st_mode))
        return "is not a directory";
    if (owner == NO_OWNER ? st.st_uid != geteuid() && st.st_uid != 0 : st.st_uid != owner)
        return "is owned by another user";
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return "is writable by group or others";
    return nullptr;
}

// Opens directory `name` of `at` (made with mode 0700 when missing) after
// checking it; the same directory is checked again through the descriptor,
// so that a swap between the two is refused too.
uint32_t open_dir(int at, const std::string &name, const std::string &shown, uint32_t owner, int *fd,
                  uint32_t *uid) {
    struct stat st;
    if (fstatat(at, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        // Another process may be making it at the same moment: whoever's
        // mkdir wins, both go on with the directory it made.
        if (errno != ENOENT || (mkdirat(at, name.c_str(), 0700) != 0 && errno != EEXIST) ||
            fstatat(at, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            return refuse(shown, std::strerror(errno));
    }
    if (const char *fault = dir_fault(st, owner))
        return refuse(shown, fault);
    const int d = openat(at, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (d < 0)
        return refuse(shown, std::strerror(errno));
    struct stat now;
    if (fstat(d, &now) != 0 || now.st_dev != st.st_dev || now.st_ino != st.st_ino || dir_fault(now, owner) != nullptr) {
        close(d);
        return refuse(shown, "changed while it was opened");
    }
    *fd = d;
    *uid = now.st_uid;
    return 0;
}

} // namespace

std::string fd_path(int dir_fd, std::string_view name) {
    std::string p = "/proc/self/fd/" + std::to_string(dir_fd);
    if (!name.empty()) {
        p += '/';
        p += name;
    }
    return p;
}

uint32_t open_store_dir(const std::string &dir, int *fd, uint32_t *owner) {
    std::string path = dir;
    // "link/" would name the link's target.
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return open_dir(AT_FDCWD, path, dir, NO_OWNER, fd, owner);
}

uint32_t open_store_subdir(int dir_fd, const char *name, const std::string &shown, uint32_t owner, int *fd) {
    uint32_t uid = 0;
    return open_dir(dir_fd, name, shown, owner, fd, &uid);
}

namespace {

// What is wrong with a file of the store, or null.
const char *file_fault(const struct stat &st, uint32_t owner) {
    if (S_ISLNK(st.st_mode))
        return "is a symbolic link";
    if (!S_ISREG(st.st_mode))
        return "is not a regular file";
    if (st.st_uid != owner)
        return "is owned by another user";
    if (st.st_nlink != 1)
        return "has other hard links";
    return nullptr;
}

} // namespace

uint32_t check_store_file(int dir_fd, const char *name, const std::string &shown, uint32_t owner) {
    struct stat st;
    if (fstatat(dir_fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? 0 : refuse(shown, std::strerror(errno));
    const char *fault = file_fault(st, owner);
    return fault != nullptr ? refuse(shown, fault) : 0;
}

uint32_t open_store_file(int dir_fd, const char *name, const std::string &shown, uint32_t owner, int flags, int *fd) {
    *fd = -1;
    const int f = openat(dir_fd, name, flags | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (f < 0)
        return errno == ENOENT && (flags & O_CREAT) == 0 ? 0 : refuse(shown, std::strerror(errno));
    struct stat st;
    const char *fault = fstat(f, &st) != 0 ? std::strerror(errno) : file_fault(st, owner);
    if (fault != nullptr) {
        close(f);
        return refuse(shown, fault);
    }
    *fd = f;
    return 0;
}

bool owned_entry(int dir_fd, const char *name, unsigned type, uint32_t owner, struct stat *out) {
    struct stat st;
    if (fstatat(dir_fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0 || (st.st_mode & S_IFMT) != type || st.st_uid != owner)
        return false;
    if (out != nullptr)
        *out = st;
    return true;
}

bool remove_owned(int dir_fd, const char *name, unsigned type, uint32_t owner) {
    return owned_entry(dir_fd, name, type, owner, nullptr) && unlinkat(dir_fd, name, 0) == 0;
}

} // namespace standin
