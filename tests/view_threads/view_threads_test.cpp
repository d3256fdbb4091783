// SPDX-License-Identifier: Apache-2.0
// The live view under threads: 8 readers look profiles up (by id, name and
// interface) and walk the view while one thread applies a stream of
// changes and resyncs now and then. Every profile's fields are made from one
// version number, so a reader can tell a torn entry: each field it sees must
// agree with the version the entry's name carries. Run under
// ThreadSanitizer in CI (label tsan).
#include <atomic>
#include <cstdio>
#include <thread>
#include <vector>

#include "../view/view_fixture.h"

namespace {

using namespace view_test;

constexpr uint32_t PROFILES = 48;
constexpr int READERS = 8;
constexpr int CHANGES = 1500;

// Profile `id` at version `v`: every field derived from both.
Seed at_version(uint32_t id, uint32_t v) {
    char name[64];
    std::snprintf(name, sizeof name, "p%u-v%u", id, v);
    char desc[64];
    std::snprintf(desc, sizeof desc, "%u:%u", id, v);
    std::vector<uint32_t> ifs = {id * 100 + 50};
    for (uint32_t k = 0; k < v % 4; ++k)
        ifs.push_back(id * 100 + k);
    Seed::Cmds cmds = {{"c", v * 1000 + id}};
    if (v % 3 == 0)
        cmds.push_back({"d", v});
    return Seed(id, name, v % 2 == 0 ? 1 : 12, v, ifs, cmds, desc);
}

// True when every field of `e` agrees with the id and version its name holds.
bool whole(const tesk_view_entry &e, uint32_t *id_p = nullptr) {
    uint32_t id = 0;
    uint32_t v = 0;
    if (std::sscanf(e.info.name, "p%u-v%u", &id, &v) != 2)
        return false;
    const Seed s = at_version(id, v);
    bool ok = e.info.profile_id == id && e.info.max_port == v && s.description == e.info.description &&
              e.stored_type == s.type && e.if_count == s.ifs.size() && e.cmds->count == s.cmds.size();
    for (uint32_t k = 0; ok && k < e.if_count; ++k)
        ok = e.if_indexes[k] == s.ifs[k];
    for (uint32_t k = 0; ok && k < e.cmds->count; ++k) {
        const tesk_cmd_entry &c = e.cmds->entries[k];
        const tesk_cmd_value *val = TESK_CMD_ENTRY_VALUES(e.cmds, &c);
        uint32_t word = 0;
        ok = c.value_count == 1 && s.cmds[k].first == c.name;
        if (ok)
            std::memcpy(&word, TESK_CMD_VALUE_DATA(e.cmds, val), 4);
        ok = ok && word == s.cmds[k].second;
    }
    if (id_p != nullptr)
        *id_p = id;
    return ok;
}

struct Reader {
    const tesk_view *view;
    std::atomic<bool> *stop;
    std::atomic<int> *ready; // readers that have made their first lookups
    unsigned seed;
    long lookups = 0;
    long torn = 0;
    long misfound = 0;

    void check(const tesk_view_entry *e, uint32_t want_id) {
        uint32_t id = 0;
        if (!whole(*e, &id))
            ++torn;
        else if (want_id != 0 && id != want_id)
            ++misfound;
        tesk_view_release(e);
    }

    void run() {
        // At least one round each, however the threads are scheduled (under
        // valgrind they take turns): the writer starts once every reader has
        // made one.
        for (bool first = true; first || !stop->load(std::memory_order_relaxed); first = false) {
            seed = seed * 1103515245u + 12345u;
            const uint32_t id = 1 + (seed >> 8) % PROFILES;
            const tesk_view_entry *e = nullptr;
            if (tesk_view_get(view, id, &e) == 0) {
                const std::string name = e->info.name;
                check(e, id);
                if (tesk_view_get_by_name(view, name.c_str(), &e) == 0) // renamed meanwhile: not found
                    check(e, id);
            }
            if (tesk_view_get_by_if_index(view, id * 100 + 50, &e) == 0)
                check(e, id);
            lookups += 3;
            if (first)
                ready->fetch_add(1);
            if ((seed >> 4) % 64 == 0) {
                tesk_view_entry_list *l = nullptr;
                if (tesk_view_entries(view, &l) == 0) {
                    for (uint32_t k = 0; k < l->count; ++k) {
                        torn += whole(*l->entries[k]) ? 0 : 1;
                        misfound += k > 0 && l->entries[k - 1]->info.profile_id >= l->entries[k]->info.profile_id;
                    }
                    tesk_view_free_entries(l);
                }
            }
        }
    }
};

class ViewThreads : public tesk_test::TeskTest {
  protected:
    void SetUp() override {
        TeskTest::SetUp();
        tesk_rova_log_cb = nullptr; // the capture is not for threads
    }
};

TEST_F(ViewThreads, ReadersNeverSeeATornEntry) {
    std::vector<uint32_t> version(PROFILES + 1, 1);
    for (uint32_t id = 1; id <= PROFILES; ++id)
        seed(at_version(id, 1));
    tesk_view *v = nullptr;
    ASSERT_EQ(tesk_view_open(&v), 0u);

    std::atomic<bool> stop{false};
    std::atomic<int> ready{0};
    std::vector<Reader> readers;
    for (int r = 0; r < READERS; ++r)
        readers.push_back(Reader{v, &stop, &ready, static_cast<unsigned>(r + 1)});
    std::vector<std::thread> threads;
    for (Reader &r : readers)
        threads.emplace_back([&r] { r.run(); });
    while (ready.load() < READERS)
        std::this_thread::yield();

    unsigned rnd = 7;
    for (int n = 0; n < CHANGES; ++n) {
        rnd = rnd * 1103515245u + 12345u;
        const uint32_t id = 1 + (rnd >> 8) % PROFILES;
        const uint32_t ver = ++version[id];
        const Seed s = at_version(id, ver);
        if (ver % 7 == 0) { // gone for a while
            erase_profile(id);
        } else {
            if (ver % 3 != 0)
                erase_cmd(id, "d"); // an earlier version may have had it
            seed(s);
        }
        const tesk_rc rc = n % 250 == 249 ? tesk_view_resync(v, nullptr, nullptr)
                           : n % 2 == 0   ? tesk_view_apply(v, notice_msg(id).get(), nullptr, nullptr)
                                          : tesk_view_apply(v, profile_msg(s).get(), nullptr, nullptr);
        ASSERT_EQ(rc, 0u);
    }
    stop = true;
    for (std::thread &t : threads)
        t.join();

    long lookups = 0;
    for (const Reader &r : readers) {
        EXPECT_EQ(r.torn, 0);
        EXPECT_EQ(r.misfound, 0);
        lookups += r.lookups;
    }
    EXPECT_GT(lookups, 0);
    EXPECT_TRUE(view_flat(v) == store_flat());
    tesk_view_close(v);
}

} // namespace
