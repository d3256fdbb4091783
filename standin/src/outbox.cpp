// SPDX-License-Identifier: Apache-2.0
// The outbox: notifications recorded in the batch that makes the change
// they announce, in a database of their own beside the stores, and removed
// as they are published. A publisher that dies between its commit and its
// publishes leaves them there for the next one to send.
#include <unistd.h>

#include <cstdlib>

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

// Hands `visit` the entries from the first, as committed, while it answers
// true.
template <class Visit> uint32_t walk_entries(Visit visit) {
    Backend &b = backend();
    uint32_t rc = b.snapshot(OUTBOX, true);
    StoreEntry e;
    std::string at;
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

// Publishes the outbox in one write turn, held so that two senders never
// send the same notification, and removes what was sent in a commit that
// is not synced on its own: the next durable commit of the store takes it
// to the disk. A crash before then sends those notifications again (they
// are delivered at least once), and none that was committed is lost.
uint32_t send_all(Backend &b, standin_outbox_fn fn, void *ctx, uint32_t *sent) {
    uint32_t rc = b.batch_begin_unsynced();
    if (rc != 0)
        return rc;
    std::vector<std::string> done; // keys of the published, 8 bytes each
    std::string payload;           // the one being published, copied out of the store
    uint32_t result = 0;
    uint32_t failed = 0;
    rc = walk_entries([&](const StoreEntry &e) {
        payload.assign(e.rec);
        standin_publish_result r;
        const auto size = static_cast<uint32_t>(payload.size());
        const uint32_t prc = standin_publish_counted(payload.data(), size, &r);
        // Sent as far as it can be when every live subscriber was tried: the
        // missed ones learn it from their count. Any other failure (a
        // subscriber's counter the disk cannot back) keeps it.
        if (prc != 0 && (prc != STANDIN_ERR_NOTIFY || r.missed == 0)) {
            failed = prc;
            return false;
        }
        if (fn != nullptr)
            fn(ctx, payload.data(), size, prc, &r);
        if (prc != 0)
            result = prc;
        done.emplace_back(e.key);
        return true;
    });
    for (size_t i = 0; rc == 0 && i < done.size(); ++i)
        rc = b.erase(OUTBOX, done[i]);
    if (rc == 0 && !done.empty())
        rc = b.batch_commit();
    else
        (void)b.batch_abort();
    if (rc != 0)
        return rc;
    if (sent != nullptr)
        *sent = static_cast<uint32_t>(done.size());
    return failed != 0 ? failed : result;
}

// The key after the last one committed, read once per batch (the keys
// only: no payload is copied).
uint32_t next_key(uint64_t *seq) {
    State &s = state();
    if (!s.outbox_next_known) {
        uint64_t last = 0;
        const uint32_t rc = walk_entries([&](const StoreEntry &e) {
            last = key_seq(e.key);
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
        return b.count(OUTBOX, n);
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
