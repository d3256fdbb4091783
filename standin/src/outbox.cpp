// SPDX-License-Identifier: Apache-2.0
// The outbox: notifications recorded in the batch that makes the change
// they announce, in a database of their own beside the stores. A sender
// records the last one it published in a mark file beside the store
// (outbox.sent) and commits nothing; the next batch removes what the mark
// covers inside its own durable commit. A publisher that dies between its
// commit and its publishes leaves them there for the next one to send.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "internal.h"

namespace standin {

namespace {

// Not a store text ("<name>@<context>"): no daemon reads it.
constexpr const char *OUTBOX = "standin.outbox";

// Keys: the sequence number, big-endian, so that key order is send order.
std::string outbox_key(uint64_t seq) {
    std::string k(8, '\0');
    for (int i = 7; i >= 0; --i, seq >>= 8)
        k[static_cast<size_t>(i)] = static_cast<char>(seq & 0xff);
    return k;
}

uint64_t key_seq(std::string_view k) {
    uint64_t seq = 0;
    for (const char c : k.substr(0, 8))
        seq = seq << 8 | static_cast<unsigned char>(c);
    return seq;
}

// Hands `visit` the entries from key `from` on, as committed, while it
// answers true.
template <class Visit> uint32_t walk_entries(Visit visit, std::string at = std::string()) {
    Backend &b = backend();
    uint32_t rc = b.snapshot(OUTBOX, true);
    StoreEntry e;
    for (bool after = false; rc == 0; after = true) {
        // A visitor's own store call may have let go of the state read.
        rc = b.snapshot(OUTBOX, false);
        if (rc == 0)
            rc = b.seek(OUTBOX, at, after, &e);
        if (rc == 0) {
            at.assign(e.key);
            if (!visit(e))
                break;
        }
    }
    return rc == STANDIN_ERR_END ? 0 : rc;
}

// The sent mark: the sequence number of the last notification sent, then
// its check word, both big-endian. Written with pwrite and never synced:
// a mark lost with the machine, torn or unreadable counts as 0, and the
// notifications it covered are sent again (delivery is at least once).
constexpr const char *MARK = "outbox.sent";
constexpr uint64_t MARK_CHECK = 0x5e17c0de5e17c0deull;
constexpr size_t MARK_SIZE = 16;

std::string mark_shown() {
    return state().store_dir + "/" + MARK;
}

uint64_t read_mark() {
    const State &s = state();
    int fd = -1;
    if (open_store_file(s.store_fd, MARK, mark_shown(), s.store_owner, O_RDONLY, &fd) != 0 || fd < 0)
        return 0;
    char buf[MARK_SIZE];
    const ssize_t got = pread(fd, buf, sizeof buf, 0);
    close(fd);
    if (got != static_cast<ssize_t>(sizeof buf))
        return 0;
    const uint64_t seq = key_seq(std::string_view(buf, 8));
    return key_seq(std::string_view(buf + 8, 8)) == (seq ^ MARK_CHECK) ? seq : 0;
}

uint32_t write_mark(uint64_t seq) {
    const State &s = state();
    int fd = -1;
    const uint32_t rc = open_store_file(s.store_fd, MARK, mark_shown(), s.store_owner, O_RDWR | O_CREAT, &fd);
    if (rc != 0)
        return rc;
    const std::string buf = outbox_key(seq) + outbox_key(seq ^ MARK_CHECK);
    const ssize_t put = pwrite(fd, buf.data(), buf.size(), 0);
    const int err = errno;
    close(fd);
    if (put == static_cast<ssize_t>(buf.size()))
        return 0;
    const std::string why = put < 0 ? std::strerror(err) : "short write";
    set_error(STANDIN_ERR_STORE, (mark_shown() + ": " + why).c_str());
    return STANDIN_ERR_STORE;
}

// Publishes the outbox past the sent mark in one write turn, held so that
// two senders never send the same notification, and moves the mark on
// over what was sent. The turn's transaction is dropped: nothing is
// committed, nothing synced. A crash before the mark is written sends
// those notifications again, and none that was committed is lost.
uint32_t send_all(Backend &b, standin_outbox_fn fn, void *ctx, uint32_t *sent) {
    uint32_t rc = b.batch_begin();
    if (rc != 0)
        return rc;
    const uint64_t mark = read_mark();
    uint64_t last = mark;
    uint32_t count = 0;
    std::string payload; // the one being published, copied out of the store
    uint32_t result = 0;
    uint32_t failed = 0;
    rc = walk_entries(
        [&](const StoreEntry &e) {
            payload.assign(e.rec);
            standin_publish_result r;
            const auto size = static_cast<uint32_t>(payload.size());
            const uint32_t prc = standin_publish_counted(payload.data(), size, &r);
            // Sent as far as it can be when every live subscriber was tried:
            // the missed ones learn it from their count. Any other failure (a
            // subscriber's counter the disk cannot back) keeps it.
            if (prc != 0 && (prc != STANDIN_ERR_NOTIFY || r.missed == 0)) {
                failed = prc;
                return false;
            }
            if (fn != nullptr)
                fn(ctx, payload.data(), size, prc, &r);
            if (prc != 0)
                result = prc;
            last = key_seq(e.key);
            ++count;
            return true;
        },
        outbox_key(mark + 1));
    // The test hook: a sender that dies between its publishes and its mark.
    if (last != mark && std::getenv("TESKROVA_STANDIN_EXIT_AFTER_PUBLISH") != nullptr)
        _exit(STANDIN_EXIT_AFTER_COMMIT_STATUS);
    if (last != mark) {
        const uint32_t mrc = write_mark(last);
        if (rc == 0)
            rc = mrc;
    }
    (void)b.batch_abort();
    if (sent != nullptr)
        *sent = count;
    if (rc != 0)
        return rc;
    return failed != 0 ? failed : result;
}

// The entries at or below the mark (committed), counted.
uint32_t count_sent(uint64_t mark, uint32_t *n) {
    *n = 0;
    if (mark == 0)
        return 0;
    return walk_entries([&](const StoreEntry &e) {
        if (key_seq(e.key) > mark)
            return false;
        ++*n;
        return true;
    });
}

// The key after the last one committed and after the sent mark (which
// stays when the outbox empties), read once per batch (the keys only: no
// payload is copied).
uint32_t next_key(uint64_t *seq) {
    State &s = state();
    if (!s.outbox_next_known) {
        uint64_t last = read_mark();
        const uint32_t rc = walk_entries([&](const StoreEntry &e) {
            last = std::max(last, key_seq(e.key));
            return true;
        });
        if (rc != 0)
            return rc;
        s.outbox_next = last + 1;
        s.outbox_next_known = true;
    }
    *seq = s.outbox_next++;
    return 0;
}

} // namespace

uint32_t outbox_batch_begun() {
    State &s = state();
    if (s.lmdb == nullptr || &backend() != s.lmdb)
        return 0;
    const uint64_t mark = read_mark();
    if (mark == 0)
        return 0;
    // Each entry is erased as the walk reaches it (the walk goes on after
    // the key it last saw), so that nothing is held however many were sent.
    Backend &b = backend();
    uint32_t erased = 0;
    std::string key; // 8 bytes: the datum's copy, which the erase may end
    const uint32_t rc = walk_entries([&](const StoreEntry &e) {
        if (key_seq(e.key) > mark)
            return false;
        key.assign(e.key);
        erased = b.erase(OUTBOX, key);
        return erased == 0;
    });
    return rc != 0 ? rc : erased;
}

void outbox_batch_ended(bool committed) {
    State &s = state();
    const bool added = s.outbox_added;
    s.outbox_added = false;
    s.outbox_next_known = false;
    // The test hook: a publisher that dies between its commit and its
    // publishes.
    if (committed && added && std::getenv("TESKROVA_STANDIN_EXIT_AFTER_COMMIT") != nullptr)
        _exit(STANDIN_EXIT_AFTER_COMMIT_STATUS);
}

} // namespace standin

using namespace standin;

extern "C" {

uint32_t standin_outbox_add(const void *payload, uint32_t size) {
    if (payload == nullptr && size != 0)
        return STANDIN_ERR_BAD_ARG;
    if (size > STANDIN_MSG_MAX)
        return STANDIN_ERR_MSG_SIZE;
    return guarded(uint32_t{STANDIN_ERR_STORE}, [&] {
        Backend &b = backend();
        if (state().lmdb == nullptr)
            return uint32_t{STANDIN_ERR_NO_STORE};
        if (!b.in_batch())
            return uint32_t{STANDIN_ERR_BATCH};
        uint64_t seq = 0;
        uint32_t rc = next_key(&seq);
        if (rc == 0)
            rc = b.put(OUTBOX, outbox_key(seq),
                       std::string_view(static_cast<const char *>(payload), payload != nullptr ? size : 0));
        if (rc == 0)
            state().outbox_added = true;
        return rc;
    });
}

uint32_t standin_outbox_count(uint32_t *n) {
    if (n == nullptr)
        return STANDIN_ERR_BAD_ARG;
    *n = 0;
    return guarded(uint32_t{STANDIN_ERR_STORE}, [&] {
        Backend &b = backend();
        if (state().lmdb == nullptr)
            return uint32_t{STANDIN_ERR_NO_STORE};
        uint32_t total = 0;
        uint32_t done = 0;
        uint32_t rc = b.count(OUTBOX, &total);
        // An open batch removed what the mark covers when it began.
        if (rc == 0 && !b.in_batch())
            rc = count_sent(read_mark(), &done);
        if (rc == 0)
            *n = total - std::min(done, total);
        return rc;
    });
}

uint32_t standin_outbox_send(standin_outbox_fn fn, void *ctx, uint32_t *sent) {
    if (sent != nullptr)
        *sent = 0;
    return guarded(uint32_t{STANDIN_ERR_STORE}, [&] {
        Backend &b = backend();
        if (state().lmdb == nullptr)
            return uint32_t{STANDIN_ERR_NO_STORE};
        if (b.in_batch())
            return uint32_t{STANDIN_ERR_BATCH};
        return send_all(b, fn, ctx, sent);
    });
}

} // extern "C"
