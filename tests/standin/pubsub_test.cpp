// SPDX-License-Identifier: Apache-2.0
// Registrations (copied as passed) and received messages.
#include "standin_test.h"

namespace standin_test {
namespace {

using PubSub = Standin;

// Registers publishers and subscribers, changes the caller's data afterwards, and reads the
// records back to show what was copied and what is only a kept pointer. Names and identifier lists
// are made longer than the record's arrays, so the cut is tested too. Publisher records survive
// standin_reset() and are found relative to the count at the start; subscriber records are dropped
// by it and count from 0. Messages are checked in the same way, by changing the payload after the
// message is made.
TEST_F(PubSub, PublisherRegistrationIsCopiedAndKept) {
    const uint32_t before = standin_publisher_count();
    uint32_t ids[40];
    for (uint32_t i = 0; i < 40; ++i)
        ids[i] = 100 + i;
    std::string name(80, 'n');
    name[0] = 't';
    halm_rova_store_desc desc{name.c_str(), 40, 7, ids, {1, 2, 3, 4}};
    halm_rova_publisher_reg reg{3, {5, 6, 7}, &desc};
    ASSERT_EQ(halm_rova_publisher_lib_init(&reg), 0u);
    const halm_rova_publisher_reg bare{9, {}, nullptr};
    ASSERT_EQ(halm_rova_publisher_lib_init(&bare), 0u);

    // The caller's records change afterwards; the copies do not.
    ids[0] = 0;
    name[1] = 'X';
    desc.base_id = 0;
    reg.version = 0;
    standin_reset(); // publishers survive it

    ASSERT_EQ(standin_publisher_count(), before + 2);
    const standin_publisher_record *p = standin_publisher_at(before);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->reg.version, 3u);
    EXPECT_EQ(p->reg.reserved[2], 7u);
    // The registration is kept as passed, so this is still the caller's pointer. The descriptor
    // behind it was copied as well, which is why base_id below reads 7 though desc now holds 0.
    EXPECT_EQ(p->reg.store, &desc);
    EXPECT_EQ(p->has_store, 1);
    EXPECT_EQ(p->store.name, name.c_str());
    EXPECT_EQ(p->store.id_count, 40u);
    EXPECT_EQ(p->store.base_id, 7u);
    EXPECT_EQ(p->store.ids, ids);
    EXPECT_EQ(p->store.reserved[3], 4u);
    // Of the 80 characters 63 are kept, the "t" and 62 times "n". The "X" written later reaches
    // the caller's string only.
    EXPECT_EQ(std::string(p->store_name), "t" + std::string(62, 'n'));
    // The list had 40 entries and the first 32 are compared. Entry 0 is still 100 although the
    // caller's is now 0, while id_count keeps the full 40.
    for (uint32_t i = 0; i < 32; ++i)
        EXPECT_EQ(p->ids[i], 100 + i) << i;

    const standin_publisher_record *q = standin_publisher_at(before + 1);
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(q->reg.version, 9u);
    EXPECT_EQ(q->has_store, 0);
    EXPECT_STREQ(q->store_name, "");
    EXPECT_EQ(standin_publisher_at(before + 2), nullptr);
    EXPECT_EQ(halm_rova_publisher_lib_init(nullptr), STANDIN_ERR_BAD_ARG);
    EXPECT_EQ(standin_publisher_count(), before + 2);
}

TEST_F(PubSub, SubscriberRegistrationIsCopiedUntilReset) {
    uint32_t ids[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    std::string name(200, 's');
    halm_rova_subscriber_reg reg{1, name.c_str(), -5, 12, ids, 42, 0};
    ASSERT_EQ(halm_rova_subscriber_init(&reg), 0u);
    const uint32_t two_ids[2] = {77, 78};
    const halm_rova_subscriber_reg small{0, "daemon", 3, 2, two_ids, 0, 0};
    ASSERT_EQ(halm_rova_subscriber_init(&small), 0u);
    // Claims five identifiers but passes no list: the registration is accepted, and the copied
    // name is empty and the first identifier 0.
    const halm_rova_subscriber_reg none{0, nullptr, 0, 5, nullptr, 0, 0};
    ASSERT_EQ(halm_rova_subscriber_init(&none), 0u);
    ids[0] = 0;
    name[0] = 'X';

    ASSERT_EQ(standin_subscriber_count(), 3u);
    const standin_subscriber_record *s = standin_subscriber_at(0);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->reg.flags, 1u);
    EXPECT_EQ(s->reg.name, name.c_str());
    EXPECT_EQ(s->reg.uuid, -5);
    EXPECT_EQ(s->reg.id_count, 12u);
    EXPECT_EQ(s->reg.ident, 42u);
    EXPECT_EQ(std::string(s->name), std::string(127, 's'));
    // Eight of the twelve identifiers are compared; id_count still says 12, so it must not be used
    // as the length of this array.
    EXPECT_EQ(std::vector<uint32_t>(s->ids, s->ids + 8), (std::vector<uint32_t>{1, 2, 3, 4, 5, 6, 7, 8}));

    const standin_subscriber_record *t = standin_subscriber_at(1);
    ASSERT_NE(t, nullptr);
    EXPECT_STREQ(t->name, "daemon");
    // Unused places read 0, so a short list cannot be told from one that ends in zeros without
    // id_count.
    EXPECT_EQ(std::vector<uint32_t>(t->ids, t->ids + 8), (std::vector<uint32_t>{77, 78, 0, 0, 0, 0, 0, 0}));

    const standin_subscriber_record *u = standin_subscriber_at(2);
    ASSERT_NE(u, nullptr);
    EXPECT_STREQ(u->name, "");
    EXPECT_EQ(u->ids[0], 0u);
    EXPECT_EQ(standin_subscriber_at(3), nullptr);

    EXPECT_EQ(halm_rova_subscriber_init(nullptr), STANDIN_ERR_BAD_ARG);
    standin_reset();
    EXPECT_EQ(standin_subscriber_count(), 0u);
    EXPECT_EQ(standin_subscriber_at(0), nullptr);
}

TEST_F(PubSub, MessagesCarryACopyOfThePayload) {
    uint8_t payload[5] = {1, 2, 3, 4, 5};
    nubo_msg *msg = standin_msg_new(payload, sizeof payload);
    ASSERT_NE(msg, nullptr);
    payload[0] = 9;
    EXPECT_EQ(nubo_payload_size(msg), 5u);
    const uint8_t *p = static_cast<const uint8_t *>(halm_rova_msg_payload_get(msg));
    ASSERT_NE(p, nullptr);
    EXPECT_NE(p, payload);
    EXPECT_EQ(Bytes(p, p + 5), (Bytes{1, 2, 3, 4, 5}));
    standin_msg_free(msg);

    // A null payload is accepted with size 0 and gives a real, empty message; with size 3, below,
    // no message is made.
    nubo_msg *empty = standin_msg_new(nullptr, 0);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(nubo_payload_size(empty), 0u);
    standin_msg_free(empty);

    EXPECT_EQ(standin_msg_new(nullptr, 3), nullptr);
    EXPECT_EQ(nubo_payload_size(nullptr), 0u);
    EXPECT_EQ(halm_rova_msg_payload_get(nullptr), nullptr);
    standin_msg_free(nullptr);
}

} // namespace
} // namespace standin_test
