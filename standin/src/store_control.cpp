// SPDX-License-Identifier: Apache-2.0
// The control calls of the publisher's side on the state store (puts,
// deletes, counts, batches, the store directory's open and close and its
// settings), and the choice of backend they and the store calls share.
#include <cstdio>
#include <cstdlib>

#include "internal.h"
#include "teskrova_records.h"

namespace standin {

const char *map_size_fault(uint64_t map_size) noexcept {
    return map_size < STANDIN_STORE_MAP_SIZE_MIN ? "under the smallest map, 131072 bytes" : nullptr;
}

const char *readers_fault(uint64_t max_readers) noexcept {
    return max_readers < STANDIN_STORE_READERS_MIN   ? "under the fewest readers, 4"
           : max_readers > STANDIN_STORE_READERS_MAX ? "over the most readers, 1048576"
                                                     : nullptr;
}

void set_error(uint32_t code, const char *text) {
    State &s = state();
    s.last_error = code;
    s.last_error_text = text != nullptr ? text : "";
}

Backend &backend() {
    State &s = state();
    if (!s.env_checked) {
        s.env_checked = true;
        const char *dir = std::getenv("TESKROVA_STORE");
        if (dir != nullptr && dir[0] != '\0' && standin_store_open(dir) != 0)
            std::fprintf(stderr, "teskrova stand-in: cannot open the store in %s: %s\n", dir,
                         s.last_error_text.c_str());
    }
    if (s.lmdb != nullptr)
        return *s.lmdb;
    if (s.memory == nullptr)
        s.memory = new_memory_backend();
    return *s.memory;
}

namespace {

// The store text of (`context`, `name`) for a control call; null (with the
// error set) for a null name.
const char *control_store(uint16_t context, const char *name) {
    if (name == nullptr) {
        set_error(STANDIN_ERR_BAD_ARG);
        return nullptr;
    }
    return intern_name(context, name);
}

int control_result(uint32_t rc) {
    if (rc == 0)
        return 0;
    if (state().last_error != rc)
        set_error(rc);
    return -1;
}

// Runs the body of a control call: one that cannot allocate fails as the
// store does (-1, with STANDIN_ERR_STORE as the last error).
constexpr int CONTROL_THREW = -2;
template <class Body> int control_call(Body body) noexcept {
    const int rc = guarded(CONTROL_THREW, body);
    return rc != CONTROL_THREW ? rc : control_result(STANDIN_ERR_STORE);
}
} // namespace

} // namespace standin

using namespace standin;

extern "C" {

int standin_store_put(uint16_t context, const char *name, const void *key, uint32_t key_len, const void *rec,
                      uint32_t rec_len) {
    return control_call([&] {
        if (key == nullptr || (rec == nullptr && rec_len != 0))
            return control_result(STANDIN_ERR_BAD_ARG);
        const char *st = control_store(context, name);
        if (st == nullptr)
            return -1;
        const std::string_view k(static_cast<const char *>(key), key_len);
        const std::string_view r = rec != nullptr ? std::string_view(static_cast<const char *>(rec), rec_len)
                                                  : std::string_view();
        return control_result(no_throw([&] { return backend().put(st, k, r); }));
    });
}

int standin_store_delete(uint16_t context, const char *name, const void *key, uint32_t key_len) {
    return control_call([&] {
        if (key == nullptr)
            return control_result(STANDIN_ERR_BAD_ARG);
        const char *st = control_store(context, name);
        if (st == nullptr)
            return -1;
        return control_result(no_throw(
            [&] { return backend().erase(st, std::string_view(static_cast<const char *>(key), key_len)); }));
    });
}

uint32_t standin_store_count(uint16_t context, const char *name) {
    if (name == nullptr)
        return 0;
    return guarded(0u, [&] {
        uint32_t n = 0;
        return backend().count(intern_name(context, name), &n) == 0 ? n : 0;
    });
}

uint32_t standin_store_error(void) {
    return state().last_error;
}

const char *standin_store_error_text(void) {
    return state().last_error_text.c_str();
}

int standin_put(const void *key, uint32_t key_len, const void *rec, uint32_t rec_len) {
    return standin_store_put(static_cast<uint16_t>(state().context), TESK_STORE_NAME, key, key_len, rec, rec_len);
}

int standin_delete(const void *key, uint32_t key_len) {
    return standin_store_delete(static_cast<uint16_t>(state().context), TESK_STORE_NAME, key, key_len);
}

void standin_getkey_omit(uint32_t what) {
    state().getkey_omit = what;
}

void standin_store_release(void) {
    backend().idle();
}

uint32_t standin_read_begin(void) {
    return no_throw([] { return backend().hold(); });
}

void standin_read_end(void) {
    backend().release();
}

uint32_t standin_batch_begin(void) {
    uint32_t rc = no_throw([] { return backend().batch_begin(); });
    if (rc != 0)
        return rc;
    outbox_batch_ended(false);
    rc = no_throw([] { return outbox_batch_begun(); });
    if (rc != 0)
        (void)backend().batch_abort();
    return rc;
}

uint32_t standin_batch_commit(void) {
    const bool open = backend().in_batch();
    const uint32_t rc = no_throw([] { return backend().batch_commit(); });
    if (open)
        outbox_batch_ended(rc == 0);
    return rc;
}

uint32_t standin_batch_abort(void) {
    const bool open = backend().in_batch();
    const uint32_t rc = no_throw([] { return backend().batch_abort(); });
    if (open)
        outbox_batch_ended(false);
    return rc;
}

int standin_store_open(const char *dir) {
    State &s = state();
    s.env_checked = true; // an explicit choice wins over the environment
    standin_store_close();
    if (dir == nullptr || dir[0] == '\0') {
        set_error(STANDIN_ERR_BAD_ARG);
        return -1;
    }
    // The directory's text is made before the backend, so that nothing
    // can fail once the backend is open.
    std::string dir_text;
    uint32_t code = 0;
    bool threw = true;
    Backend *b = guarded(static_cast<Backend *>(nullptr), [&] {
        dir_text = dir;
        Backend *opened = new_lmdb_backend(dir_text, s.map_size, s.max_readers, &code);
        threw = false;
        return opened;
    });
    if (b == nullptr) {
        if (threw)
            set_error(STANDIN_ERR_STORE); // could not allocate
        return -1;                        // else the backend set the error
    }
    s.lmdb = b;
    s.store_dir = std::move(dir_text);
    // A process that exits gives back its reader slot (an exited reader
    // never pins the map) and removes its subscriber socket.
    static const bool exit_hooked = std::atexit([] {
        notify_at_exit();
        if (state().lmdb != nullptr)
            state().lmdb->exit_reader();
    }) == 0;
    (void)exit_hooked;
    clear_iters();
    return 0;
}

void standin_store_close(void) {
    State &s = state();
    s.env_checked = true;
    if (s.lmdb == nullptr)
        return;
    notify_close();
    // Blocks of the last call may point into the map: freed first.
    for (unsigned i = 0; i < s.handed_count; ++i)
        std::free(s.handed_out[i]);
    s.handed_count = 0;
    delete s.lmdb;
    s.lmdb = nullptr;
    s.store_dir.clear();
    clear_iters();
}

const char *standin_store_dir(void) {
    (void)backend();
    const State &s = state();
    return s.lmdb != nullptr ? s.store_dir.c_str() : nullptr;
}

int standin_store_set_limits(uint64_t map_size, uint32_t max_readers) {
    if ((map_size != 0 && map_size_fault(map_size) != nullptr) ||
        (max_readers != 0 && readers_fault(max_readers) != nullptr))
        return -1;
    state().map_size = map_size;
    state().max_readers = max_readers;
    return 0;
}

uint32_t standin_store_set_write_wait(uint32_t ms) {
    if (ms > STANDIN_STORE_WRITE_WAIT_MAX_MS)
        return STANDIN_ERR_BAD_ARG;
    state().write_wait_ms = ms;
    return 0;
}
} // extern "C"
