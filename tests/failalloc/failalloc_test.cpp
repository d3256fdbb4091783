// Allocation failures of the blocks the library hands to callers.
//
// This program replaces malloc() and calloc() with ones that, while armed, fails the calls
// made directly from libteskrova (found by the caller's address) and serves
// every other caller from the C library. It is built only without the
// sanitizers, which bring their own allocator.
#include <dlfcn.h>

#include <cstddef>
#include <cstring>
#include <string>

#include "tesk_fixture.h"

extern "C" void *__libc_malloc(size_t size);
extern "C" void *__libc_calloc(size_t count, size_t size);

namespace {

bool g_armed = false;
unsigned g_failed = 0;

bool called_from_library(const void *return_address) {
    Dl_info info;
    if (dladdr(return_address, &info) == 0 || info.dli_fname == nullptr)
        return false;
    return std::strstr(info.dli_fname, "libteskrova.so") != nullptr;
}

} // namespace

extern "C" void *malloc(size_t size) {
    if (g_armed && called_from_library(__builtin_return_address(0))) {
        ++g_failed;
        return nullptr;
    }
    return __libc_malloc(size);
}

// The compiler may turn a malloc() and a memset() to zero into calloc().
extern "C" void *calloc(size_t count, size_t size) {
    if (g_armed && called_from_library(__builtin_return_address(0))) {
        ++g_failed;
        return nullptr;
    }
    return __libc_calloc(count, size);
}

namespace {

using tesk_test::TeskTest;

class FailAlloc : public TeskTest {
protected:
    void SetUp() override {
        TeskTest::SetUp();
        const standin_profile p{4, "uplink", "", 1, 1, 48, 1, 0};
        ASSERT_EQ(standin_seed_profile(&p), 0);
        g_failed = 0;
    }
    void TearDown() override {
        g_armed = false;
        TeskTest::TearDown();
    }
};

TEST_F(FailAlloc, MetadataBufferOfEveryQuery) {
    ASSERT_EQ(standin_seed_cmd_u32(4, "switchport_mode_ethernet", 2), 0);
    ASSERT_EQ(standin_seed_cmd_u32(4, "switchport_access_vlan", 10), 0);
    ASSERT_EQ(standin_seed_cmd_u32(4, "config_if_mtu", 9216), 0);
    const tesk_vlan_range ranges[1] = {{1, 10}};
    ASSERT_EQ(standin_seed_cmd_vlan_ranges(4, "switchport_trunk_allowed", 8, ranges, 1), 0);
    struct Case {
        const char *fn;
        tesk_rc (*query)(uint32_t, void **);
    } const cases[] = {
        {"tesk_get_switchport_mode", tesk_get_switchport_mode},
        {"tesk_get_switchport_access_vlan", tesk_get_switchport_access_vlan},
        {"tesk_get_config_if_mtu", tesk_get_config_if_mtu},
        {"tesk_get_trunk_allowed_vlans", tesk_get_trunk_allowed_vlans},
    };
    for (const Case &c : cases) {
        void *md = &g_failed; // a marker: the query must set it to null
        g_armed = true;
        const tesk_rc rc = c.query(4, &md);
        g_armed = false;
        EXPECT_EQ(rc, TESK_ERR_NO_MEMORY) << c.fn;
        EXPECT_EQ(md, nullptr) << c.fn;
        expect_log(TESK_LOG_ERROR, c.fn, std::string(err_to_str(TESK_ERR_NO_MEMORY)) + "\n");
    }
    EXPECT_EQ(g_failed, 4u);
}

TEST_F(FailAlloc, InterfaceList) {
    const uint32_t intfs[2] = {0x10001, 0x10002};
    ASSERT_EQ(standin_seed_profile_intfs(4, intfs, 2), 0);
    tesk_ifindex_list *marker = reinterpret_cast<tesk_ifindex_list *>(&g_failed);
    tesk_ifindex_list *list = marker;
    g_armed = true;
    const tesk_rc rc = tesk_get_profile_ifindexlist(4, &list);
    g_armed = false;
    EXPECT_EQ(rc, TESK_ERR_NO_MEMORY_LIST);
    EXPECT_EQ(list, marker); // not written
    EXPECT_EQ(g_failed, 1u);
}

TEST_F(FailAlloc, ProfileList) {
    tesk_profile_list *list = reinterpret_cast<tesk_profile_list *>(&g_failed);
    g_armed = true;
    const tesk_rc rc = tesk_get_profilelist(1, 0, &list);
    g_armed = false;
    EXPECT_EQ(rc, TESK_ERR_NO_MEMORY_LIST);
    EXPECT_EQ(list, nullptr);
    expect_log(TESK_LOG_ERROR, "tesk_get_profilelist", "Could not allocate memory for profile list\n");
    EXPECT_EQ(g_failed, 1u);
}

} // namespace
