// SPDX-License-Identifier: Apache-2.0
// Notification delivery between the processes of one store directory: each
// subscriber binds a Unix datagram socket subscribers/<pid> beside a
// counter file subscribers/<pid>.seq; a publisher sends every payload to
// each socket there, in publish order, without blocking; a receiver keeps
// only datagrams whose sender is the directory's owner. Everything in
// subscribers/ is reached through the directory's descriptor and used only
// when it is a socket (or counter) of the owner's making.
#include <poll.h>
#include <sys/inotify.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <dirent.h>
#include <fcntl.h>

#include "internal.h"

namespace standin {

namespace {

// The envelope of every datagram, host order (it never leaves the host):
//     0        4        8                16
//     +--------+--------+----------------+------------
//     | magic  | 0      | sequence       | payload ...
//     +--------+--------+----------------+------------
// The sequence is the subscriber's: its counter file counts every
// notification any publisher tried to give it, so that a gap in what it
// receives is what it missed. 0: no counter (nothing to count).
constexpr uint32_t ENVELOPE_MAGIC = 0x314e4b54u; // "TKN1" read as little-endian bytes
constexpr size_t ENVELOPE_SIZE = 16;
constexpr size_t ENVELOPE_SEQ = 8;
static_assert(ENVELOPE_SEQ + sizeof(uint64_t) == ENVELOPE_SIZE);

// A subscriber as a publisher knows it.
struct Peer {
    dev_t dev = 0; // the socket file it was connected to
    ino_t ino = 0;
    int fd = -1;             // connected, -1 until first used
    uint64_t *seq = nullptr; // the subscriber's counter, mapped; null when it has none
    bool behind = false;     // missed the last notification without taking one since
};

struct Notify {
    // The subscriber side.
    int fd = -1;      // this process's subscriber socket
    std::string name; // its name in subscribers/
    pid_t pid = 0;    // the process that subscribed (not a child forked since)
    uint32_t rejected = 0;
    uint64_t highest = 0; // highest sequence received
    uint64_t mark = 0;    // what was numbered at the last standin_msg_catch_up()
    uint32_t missed = 0;  // missed just before the last message received
    uint64_t *own = nullptr; // this subscriber's counter, mapped (read only)
    std::vector<unsigned char> buf; // one datagram, one byte over the largest

    // The publisher side.
    std::map<std::string, Peer> peers; // the subscribers' sockets, by name
    int watch = -1;                    // inotify on subscribers/: rescanned only when it changed
    bool listed = false;               // `peers` is the folder's list as of the last scan
};

Notify &notify() {
    static Notify *n = new Notify; // never destroyed, like the state
    return *n;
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

bool address(const std::string &path, sockaddr_un *a, socklen_t *len) {
    std::memset(a, 0, sizeof *a);
    if (path.size() >= sizeof a->sun_path)
        return false;
    a->sun_family = AF_UNIX;
    std::memcpy(a->sun_path, path.data(), path.size());
    *len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size() + 1);
    return true;
}

std::string counter_name(const std::string &name) {
    return name + ".seq";
}

// A subscriber's socket is named by its pid: digits only.
bool subscriber_name(const char *name) {
    if (*name == '\0')
        return false;
    for (const char *c = name; *c != '\0'; ++c)
        if (*c < '0' || *c > '9')
            return false;
    return true;
}

void forget(Peer &p) {
    if (p.fd >= 0)
        close(p.fd);
    if (p.seq != nullptr)
        munmap(p.seq, sizeof(uint64_t));
    p.fd = -1;
    p.seq = nullptr;
}

// Removes a dead subscriber's socket and counter, when they are the owner's.
void remove_dead(const std::string &name) {
    const State &s = state();
    (void)remove_owned(s.subs_fd, name.c_str(), S_IFSOCK, s.store_owner);
    (void)remove_owned(s.subs_fd, counter_name(name).c_str(), S_IFREG, s.store_owner);
}

// Maps the subscriber's counter, when it has one of the owner's. Its page
// is allocated first (a no-op when it is already): a counter written
// through a mapping that the file system cannot back would end the
// publisher with SIGBUS, so a file that cannot be backed is an error here
// instead. 0 with *out null when there is no counter; else 0 with the
// mapping, or the errno that kept it from being backed.
int map_counter(const std::string &name, uint64_t **out) {
    *out = nullptr;
    const State &s = state();
    const std::string file = counter_name(name);
    struct stat st;
    if (!owned_entry(s.subs_fd, file.c_str(), S_IFREG, s.store_owner, &st) || st.st_size < 8)
        return 0;
    const int fd = openat(s.subs_fd, file.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return 0;
    const int err = posix_fallocate(fd, 0, sizeof(uint64_t));
    void *m = err == 0 ? mmap(nullptr, sizeof(uint64_t), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0) : MAP_FAILED;
    close(fd);
    if (err != 0)
        return err;
    *out = m != MAP_FAILED ? static_cast<uint64_t *>(m) : nullptr;
    return 0;
}

// Connects to the subscriber `name`. 0, the errno of the failure
// (ECONNREFUSED: nobody is bound there any more), or minus the errno that
// kept its counter from being backed (nothing sent then: it cannot be
// numbered).
int connect_peer(const std::string &name, Peer &p) {
    sockaddr_un a;
    socklen_t len = 0;
    if (!address(fd_path(state().subs_fd, name), &a, &len))
        return ENAMETOOLONG;
    const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return errno;
    // What waits in a subscriber's queue is charged to this socket: room
    // for a loader's burst (the kernel caps it at net.core.wmem_max).
    const int room = STANDIN_MSG_QUEUE_BYTES;
    (void)setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &room, sizeof room);
    if (connect(fd, reinterpret_cast<const sockaddr *>(&a), len) != 0) {
        const int err = errno;
        close(fd);
        return err;
    }
    if (const int err = map_counter(name, &p.seq); err != 0) {
        close(fd);
        return -err;
    }
    p.fd = fd;
    return 0;
}

// Whether subscribers/ may have changed since the last scan (always true
// without a watch).
bool folder_changed(Notify &n) {
    if (n.watch < 0)
        return true;
    bool changed = false;
    alignas(inotify_event) char events[4096];
    while (read(n.watch, events, sizeof events) > 0)
        changed = true;
    return changed;
}

// Brings the list of subscribers up to date: a socket of the owner's,
// named by a pid, is one; anything else in the folder is left alone.
void refresh_peers(Notify &n) {
    const State &s = state();
    if (n.watch < 0 && !n.listed) {
        // Watched before the scan, so that no change after it is missed.
        n.watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (n.watch >= 0 && inotify_add_watch(n.watch, fd_path(s.subs_fd, "").c_str(),
                                              IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ATTRIB) < 0) {
            close(n.watch);
            n.watch = -1;
        }
    }
    if (!folder_changed(n) && n.listed)
        return;
    const int dup_fd = fcntl(s.subs_fd, F_DUPFD_CLOEXEC, 0);
    DIR *d = dup_fd >= 0 ? fdopendir(dup_fd) : nullptr;
    if (d == nullptr) {
        if (dup_fd >= 0)
            close(dup_fd);
        n.listed = false;
        return;
    }
    // The copy shares the descriptor's offset, which the last scan left at
    // the end.
    rewinddir(d);
    std::map<std::string, Peer> now;
    while (const dirent *e = readdir(d)) {
        struct stat st;
        if (!subscriber_name(e->d_name) || !owned_entry(s.subs_fd, e->d_name, S_IFSOCK, s.store_owner, &st))
            continue;
        Peer p;
        const auto old = n.peers.find(e->d_name);
        if (old != n.peers.end() && old->second.dev == st.st_dev && old->second.ino == st.st_ino) {
            p = old->second;
            old->second = Peer{}; // moved: not forgotten below
        }
        p.dev = st.st_dev;
        p.ino = st.st_ino;
        now.emplace(e->d_name, p);
    }
    closedir(d);
    for (auto &[name, p] : n.peers)
        forget(p);
    n.peers = std::move(now);
    n.listed = true;
}

void envelope(unsigned char *header, Peer &p) {
    store_u32(header, ENVELOPE_MAGIC);
    store_u32(header + 4, 0);
    const uint64_t seq = p.seq != nullptr ? __atomic_add_fetch(p.seq, 1, __ATOMIC_SEQ_CST) : 0;
    std::memcpy(header + ENVELOPE_SEQ, &seq, sizeof seq);
}

// One try to give a subscriber the datagram; `header` is stamped with its
// next sequence number when unstamped (seq_taken false) or when the
// subscriber had to be connected again. 0 when it has it, EAGAIN when its
// queue is full, ECONNREFUSED when it is dead (its files removed), minus an
// errno when its counter cannot be backed, or another errno.
int try_send(const std::string &name, Peer &p, unsigned char *header, bool *stamped, const void *payload,
             uint32_t size) {
    iovec iov[2] = {{header, ENVELOPE_SIZE}, {const_cast<void *>(payload), size}};
    msghdr m{};
    m.msg_iov = iov;
    m.msg_iovlen = 2;
    // A second try with a fresh socket: a connection to a subscriber that
    // died answers ECONNREFUSED, whatever is bound at the path now.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (p.fd < 0) {
            const int err = connect_peer(name, p);
            if (err == ECONNREFUSED)
                remove_dead(name);
            if (err != 0)
                return err;
            *stamped = false; // a counter of its own
        }
        if (!*stamped) {
            envelope(header, p);
            *stamped = true;
        }
        for (;;) {
            if (sendmsg(p.fd, &m, MSG_DONTWAIT | MSG_NOSIGNAL) >= 0)
                return 0;
            if (errno != EINTR)
                break;
        }
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return EAGAIN;
        forget(p); // the peer went away
    }
    return ECONNREFUSED;
}

void count_missed(standin_publish_result *r, const std::string &name) {
    if (r->missed < STANDIN_PUBLISH_NAMED)
        r->missed_pids[r->missed] = static_cast<uint32_t>(std::strtoul(name.c_str(), nullptr, 10));
    ++r->missed;
}

// Gives every subscriber the payload: one non-blocking try each, then one
// wait of at most STANDIN_PUBLISH_WAIT_MS for all whose queue was full
// together. A subscriber that missed the last notification and took none
// since is not waited for.
// A counter that could not be backed is not sent to; `fault` gets the
// first such counter's path and reason.
void deliver_all(Notify &n, const void *payload, uint32_t size, standin_publish_result *r, std::string *fault) {
    // A subscriber the peers map holds for the whole delivery (it changes
    // only after it).
    struct Waiting {
        const std::string *name;
        Peer *peer;
        unsigned char header[ENVELOPE_SIZE];
        bool stamped;
    };
    std::vector<Waiting> waiting;
    std::vector<std::string> dead;
    // The end of a subscriber's delivery, other than a full queue.
    const auto settle = [&](const std::string &name, Peer &p, int err) {
        if (err == 0) {
            ++r->reached;
            p.behind = false;
        } else if (err < 0) {
            if (fault->empty())
                *fault = state().store_dir + "/subscribers/" + counter_name(name) + ": " + std::strerror(-err);
        } else if (err == ECONNREFUSED || err == ENOENT) {
            dead.push_back(name); // gone: neither reached nor missed
        } else {
            count_missed(r, name); // full, and not waited for; or a send that failed
        }
    };
    for (auto &[name, p] : n.peers) {
        Waiting w{&name, &p, {}, false};
        const int err = try_send(name, p, w.header, &w.stamped, payload, size);
        if (err == EAGAIN && !p.behind)
            waiting.push_back(w);
        else
            settle(name, p, err);
    }
    const int64_t deadline = now_ms() + STANDIN_PUBLISH_WAIT_MS;
    while (!waiting.empty()) {
        const int64_t left = deadline - now_ms();
        std::vector<pollfd> fds;
        for (const Waiting &w : waiting)
            fds.push_back({w.peer->fd, POLLOUT, 0});
        if (left <= 0 || poll(fds.data(), fds.size(), static_cast<int>(left)) < 0) {
            if (left > 0 && errno == EINTR)
                continue;
            break;
        }
        for (size_t i = waiting.size(); i-- > 0;) {
            if (fds[i].revents == 0)
                continue;
            Waiting &w = waiting[i];
            const int err = try_send(*w.name, *w.peer, w.header, &w.stamped, payload, size);
            if (err == EAGAIN)
                continue;
            settle(*w.name, *w.peer, err);
            waiting.erase(waiting.begin() + static_cast<std::ptrdiff_t>(i));
        }
    }
    for (const Waiting &w : waiting) {
        w.peer->behind = true;
        count_missed(r, *w.name);
    }
    for (const std::string &name : dead) {
        forget(n.peers[name]);
        n.peers.erase(name);
    }
}

} // namespace

uint32_t notify_subscribe() {
    Notify &n = notify();
    if (n.fd >= 0)
        return 0;
    const State &s = state();
    if (s.subs_fd < 0)
        return notify_error("subscribers directory", EBADF);
    const std::string name = std::to_string(getpid());
    sockaddr_un a;
    socklen_t len = 0;
    if (!address(fd_path(s.subs_fd, name), &a, &len))
        return notify_error("subscriber socket path", ENAMETOOLONG);
    // Files under our pid are left over from a dead process.
    remove_dead(name);
    // The counter first: a publisher that finds the socket finds it too.
    const std::string counter = counter_name(name);
    const int cfd = openat(s.subs_fd, counter.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    const std::string shown = s.store_dir + "/subscribers/" + counter;
    if (cfd < 0)
        return notify_error(shown.c_str(), errno);
    // Its page allocated now, so that no publisher finds it unbacked.
    const int grown = posix_fallocate(cfd, 0, sizeof(uint64_t));
    void *own = grown == 0 ? mmap(nullptr, sizeof(uint64_t), PROT_READ, MAP_SHARED, cfd, 0) : MAP_FAILED;
    const int mapped = grown != 0 ? grown : own == MAP_FAILED ? errno : 0;
    close(cfd);
    const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    int err = mapped != 0 ? mapped : fd < 0 ? errno : 0;
    const int on = 1;
    if (err == 0 && setsockopt(fd, SOL_SOCKET, SO_PASSCRED, &on, sizeof on) != 0)
        err = errno;
    if (err == 0 && (bind(fd, reinterpret_cast<const sockaddr *>(&a), len) != 0 ||
                     fchmodat(s.subs_fd, name.c_str(), 0600, 0) != 0))
        err = errno;
    if (err != 0) {
        if (fd >= 0)
            close(fd);
        if (own != MAP_FAILED)
            munmap(own, sizeof(uint64_t));
        remove_dead(name);
        return notify_error(mapped != 0 ? shown.c_str() : "subscriber socket", err);
    }
    n.own = static_cast<uint64_t *>(own);
    n.mark = 0;
    n.fd = fd;
    n.name = name;
    n.pid = getpid();
    n.rejected = 0;
    n.highest = 0;
    n.missed = 0;
    return 0;
}

void notify_close() {
    Notify &n = notify();
    if (n.fd >= 0) {
        close(n.fd);
        if (state().subs_fd >= 0)
            remove_dead(n.name);
        n.fd = -1;
        n.name.clear();
        if (n.own != nullptr)
            munmap(n.own, sizeof(uint64_t));
        n.own = nullptr;
    }
    for (auto &[name, p] : n.peers)
        forget(p);
    n.peers.clear();
    n.listed = false;
    if (n.watch >= 0)
        close(n.watch);
    n.watch = -1;
}

void notify_at_exit() {
    if (notify().fd >= 0 && notify().pid == getpid())
        notify_close();
}

} // namespace standin

using namespace standin;

extern "C" {

uint32_t standin_publish_counted(const void *payload, uint32_t size, standin_publish_result *result) {
    standin_publish_result r{};
    if (result != nullptr)
        *result = r;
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
    return guarded(uint32_t{STANDIN_ERR_NOTIFY}, [&] {
        Notify &n = notify();
        refresh_peers(n);
        if (!n.listed)
            return notify_error("subscribers directory", errno);
        std::string fault;
        deliver_all(n, payload, size, &r, &fault);
        if (result != nullptr)
            *result = r;
        if (!fault.empty()) {
            set_error(STANDIN_ERR_STORE, fault.c_str());
            return uint32_t{STANDIN_ERR_STORE};
        }
        if (r.missed == 0)
            return 0u;
        set_error(STANDIN_ERR_NOTIFY, (std::to_string(r.missed) + " subscriber(s) did not take the notification")
                                          .c_str());
        return uint32_t{STANDIN_ERR_NOTIFY};
    });
}

uint32_t standin_publish(const void *payload, uint32_t size) {
    return standin_publish_counted(payload, size, nullptr);
}

int standin_msg_fd(void) {
    return notify().fd;
}

nubo_msg *standin_msg_recv(int timeout_ms) {
    Notify &n = notify();
    if (n.fd < 0)
        return nullptr;
    // A daemon waits here: neither the state its last store call read nor
    // a reader slot is kept from the others while it does.
    backend().idle();
    if (n.buf.empty())
        n.buf.resize(ENVELOPE_SIZE + STANDIN_MSG_MAX + 1);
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
        const auto size = static_cast<size_t>(got);
        if (!from_owner || (m.msg_flags & (MSG_TRUNC | MSG_CTRUNC)) != 0 || size < ENVELOPE_SIZE ||
            size - ENVELOPE_SIZE > STANDIN_MSG_MAX || load_u32(n.buf.data()) != ENVELOPE_MAGIC) {
            ++n.rejected;
            continue;
        }
        uint64_t seq = 0;
        std::memcpy(&seq, n.buf.data() + ENVELOPE_SEQ, sizeof seq);
        // What was numbered up to the catch-up mark is not missed.
        const uint64_t seen = std::max(n.highest, n.mark);
        n.missed = 0;
        if (seq > seen) {
            const uint64_t gap = seq - seen - 1;
            n.missed = gap > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(gap);
        }
        n.highest = std::max(n.highest, seq);
        return standin_msg_new(n.buf.data() + ENVELOPE_SIZE, static_cast<uint32_t>(size - ENVELOPE_SIZE));
    }
}

uint32_t standin_msg_rejected(void) {
    return notify().rejected;
}

uint32_t standin_msg_missed(void) {
    return notify().missed;
}

uint32_t standin_msg_behind(void) {
    const Notify &n = notify();
    if (n.fd < 0 || n.own == nullptr)
        return 0;
    const uint64_t numbered = __atomic_load_n(n.own, __ATOMIC_SEQ_CST);
    const uint64_t seen = std::max(n.highest, n.mark);
    const uint64_t gap = numbered > seen ? numbered - seen : 0;
    return gap > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(gap);
}

void standin_msg_catch_up(void) {
    Notify &n = notify();
    if (n.fd >= 0 && n.own != nullptr)
        n.mark = std::max(n.mark, __atomic_load_n(n.own, __ATOMIC_SEQ_CST));
}

} // extern "C"
