// SPDX-License-Identifier: Apache-2.0
// Notification delivery between the processes of one store directory: each
// subscriber binds a Unix datagram socket <dir>/subscribers/<pid>; a
// publisher sends every payload to each socket there, in publish order; a
// receiver keeps only datagrams whose sender is the directory's owner.
#include <dirent.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <set>

#include "internal.h"

namespace standin {

namespace {

struct Notify {
    int fd = -1;      // this process's subscriber socket
    std::string path; // where it is bound
    uint32_t rejected = 0;
    std::map<std::string, int> peers; // the publisher's sockets, connected to each subscriber
    std::vector<unsigned char> buf;   // one datagram, one byte over the largest
};

Notify &notify() {
    static Notify *n = new Notify; // never destroyed, like the state
    return *n;
}

std::string subscribers_dir() {
    return state().store_dir + "/subscribers";
}

bool address(const std::string &path, sockaddr_un *a, socklen_t *len) {
    std::memset(a, 0, sizeof *a);
    if (path.size() >= sizeof a->sun_path)
        return false;
    a->sun_family = AF_UNIX;
    std::memcpy(a->sun_path, path.data(), path.size());
    *len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size() + 1);
    return true;
}

uint32_t notify_error(const char *what, int err) {
    std::string text(what);
    text += ": ";
    text += std::strerror(err);
    set_error(STANDIN_ERR_NOTIFY, text.c_str());
    return STANDIN_ERR_NOTIFY;
}

int64_t now_ms() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// The publisher's socket connected to `path`, or -1 with errno set
// (ECONNREFUSED: nobody is bound there any more).
int peer(const std::string &path) {
    Notify &n = notify();
    const auto it = n.peers.find(path);
    if (it != n.peers.end())
        return it->second;
    sockaddr_un a;
    socklen_t len = 0;
    if (!address(path, &a, &len)) {
        errno = ENAMETOOLONG;
        return -1;
    }
    const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    if (connect(fd, reinterpret_cast<const sockaddr *>(&a), len) != 0) {
        const int err = errno;
        close(fd);
        errno = err;
        return -1;
    }
    n.peers.emplace(path, fd);
    return fd;
}

void drop_peer(const std::string &path) {
    Notify &n = notify();
    const auto it = n.peers.find(path);
    if (it != n.peers.end()) {
        close(it->second);
        n.peers.erase(it);
    }
}

// Gives one subscriber the payload. True when it has it, or when it is dead
// (its socket is then removed); false when it stayed full for the wait.
bool deliver(const std::string &path, const void *payload, uint32_t size) {
    // A second try with a fresh socket: a connection to a subscriber that
    // died answers ECONNREFUSED, whatever is bound at the path now.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const int fd = peer(path);
        if (fd < 0) {
            if (errno == ECONNREFUSED) {
                (void)unlink(path.c_str());
                return true;
            }
            return errno == ENOENT; // gone meanwhile
        }
        const int64_t deadline = now_ms() + STANDIN_PUBLISH_WAIT_MS;
        for (;;) {
            if (send(fd, payload, size, MSG_DONTWAIT | MSG_NOSIGNAL) >= 0)
                return true;
            if (errno == EINTR)
                continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK)
                break; // the peer went away
            const int64_t left = deadline - now_ms();
            if (left <= 0)
                return false;
            pollfd p{fd, POLLOUT, 0};
            (void)poll(&p, 1, static_cast<int>(left));
        }
        drop_peer(path);
    }
    return false;
}

} // namespace

uint32_t notify_subscribe() {
    Notify &n = notify();
    if (n.fd >= 0)
        return 0;
    const std::string dir = subscribers_dir();
    const std::string path = dir + "/" + std::to_string(getpid());
    sockaddr_un a;
    socklen_t len = 0;
    if (!address(path, &a, &len))
        return notify_error("subscriber socket path", ENAMETOOLONG);
    if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
        return notify_error("subscribers directory", errno);
    const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return notify_error("socket", errno);
    const int on = 1;
    if (setsockopt(fd, SOL_SOCKET, SO_PASSCRED, &on, sizeof on) != 0) {
        const int err = errno;
        close(fd);
        return notify_error("SO_PASSCRED", err);
    }
    // A socket under our pid is left over from a dead process.
    (void)unlink(path.c_str());
    if (bind(fd, reinterpret_cast<const sockaddr *>(&a), len) != 0 || chmod(path.c_str(), 0600) != 0) {
        const int err = errno;
        close(fd);
        (void)unlink(path.c_str());
        return notify_error("bind", err);
    }
    n.fd = fd;
    n.path = path;
    n.rejected = 0;
    return 0;
}

void notify_close() {
    Notify &n = notify();
    if (n.fd >= 0) {
        close(n.fd);
        (void)unlink(n.path.c_str());
        n.fd = -1;
        n.path.clear();
    }
    for (const auto &[path, fd] : n.peers)
        close(fd);
    n.peers.clear();
}

} // namespace standin

using namespace standin;

extern "C" {

uint32_t standin_publish(const void *payload, uint32_t size) {
    (void)backend(); // opens the store of TESKROVA_STORE
    if (state().store_dir.empty())
        return STANDIN_ERR_NO_STORE;
    if (payload == nullptr && size != 0)
        return STANDIN_ERR_BAD_ARG;
    if (size > STANDIN_MSG_MAX)
        return STANDIN_ERR_MSG_SIZE;
    static const char none = 0;
    if (payload == nullptr)
        payload = &none;
    const std::string dir = subscribers_dir();
    DIR *d = opendir(dir.c_str());
    if (d == nullptr)
        return notify_error("subscribers directory", errno);
    std::set<std::string> seen;
    bool missed = false;
    while (const dirent *e = readdir(d)) {
        if (e->d_name[0] == '.')
            continue;
        std::string path = dir + "/" + e->d_name;
        if (!deliver(path, payload, size))
            missed = true;
        seen.insert(std::move(path));
    }
    closedir(d);
    Notify &n = notify();
    for (auto it = n.peers.begin(); it != n.peers.end();) {
        if (seen.count(it->first) == 0) {
            close(it->second);
            it = n.peers.erase(it);
        } else {
            ++it;
        }
    }
    return missed ? STANDIN_ERR_NOTIFY : 0;
}

int standin_msg_fd(void) {
    return notify().fd;
}

nubo_msg *standin_msg_recv(int timeout_ms) {
    Notify &n = notify();
    if (n.fd < 0)
        return nullptr;
    // A daemon waits here: the state its last store call read is not kept
    // from the writer while it does.
    backend().release();
    if (n.buf.empty())
        n.buf.resize(STANDIN_MSG_MAX + 1);
    const int64_t deadline = now_ms() + timeout_ms;
    for (;;) {
        const int64_t left = deadline - now_ms();
        pollfd p{n.fd, POLLIN, 0};
        const int pr = poll(&p, 1, timeout_ms < 0 ? -1 : left > 0 ? static_cast<int>(left) : 0);
        if (pr < 0 && errno == EINTR)
            continue;
        if (pr <= 0)
            return nullptr;
        iovec iov{n.buf.data(), n.buf.size()};
        alignas(cmsghdr) unsigned char control[CMSG_SPACE(sizeof(ucred))];
        msghdr m{};
        m.msg_iov = &iov;
        m.msg_iovlen = 1;
        m.msg_control = control;
        m.msg_controllen = sizeof control;
        const ssize_t got = recvmsg(n.fd, &m, MSG_DONTWAIT);
        if (got < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
                continue;
            return nullptr;
        }
        bool from_owner = false;
        for (cmsghdr *c = CMSG_FIRSTHDR(&m); c != nullptr; c = CMSG_NXTHDR(&m, c)) {
            if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_CREDENTIALS &&
                c->cmsg_len >= CMSG_LEN(sizeof(ucred))) {
                ucred cred;
                std::memcpy(&cred, CMSG_DATA(c), sizeof cred);
                from_owner = cred.uid == state().store_owner;
            }
        }
        if (!from_owner || (m.msg_flags & (MSG_TRUNC | MSG_CTRUNC)) != 0 || got > ssize_t{STANDIN_MSG_MAX}) {
            ++n.rejected;
            continue;
        }
        return standin_msg_new(n.buf.data(), static_cast<uint32_t>(got));
    }
}

uint32_t standin_msg_rejected(void) {
    return notify().rejected;
}

} // extern "C"
