// SPDX-License-Identifier: Apache-2.0
// Notification delivery of a store directory, within one process: the
// subscriber socket, publish and receive, the size limit. The tests across
// processes are in tests/xproc.
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "standin_test.h"

namespace standin_test {
namespace {

class Notify : public Standin {
  protected:
    void TearDown() override {
        standin_store_close();
        if (!dir_.empty())
            std::filesystem::remove_all(dir_);
        Standin::TearDown();
    }
    void open_store() {
        dir_ = temp_dir("notify");
        ASSERT_EQ(standin_store_open(dir_.c_str()), 0) << standin_store_error_text();
    }
    static uint32_t subscribe() {
        const halm_rova_subscriber_reg reg{0, "daemon", 1, 0, nullptr, 0, 0};
        return halm_rova_subscriber_init(&reg);
    }
    std::string socket_path() const { return dir_ + "/subscribers/" + std::to_string(getpid()); }
    std::string dir_;
};

TEST_F(Notify, WithoutAStoreDirectoryNothingIsDelivered) {
    EXPECT_EQ(subscribe(), 0u); // recorded as before
    EXPECT_EQ(standin_subscriber_count(), 1u);
    EXPECT_EQ(standin_msg_fd(), -1);
    EXPECT_EQ(standin_msg_recv(0), nullptr);
    EXPECT_EQ(standin_publish("x", 1), STANDIN_ERR_NO_STORE);
}

TEST_F(Notify, SubscriberReceivesWhatIsPublished) {
    open_store();
    EXPECT_EQ(standin_msg_fd(), -1);
    ASSERT_EQ(subscribe(), 0u) << standin_store_error_text();
    const int fd = standin_msg_fd();
    EXPECT_GE(fd, 0);
    ASSERT_EQ(subscribe(), 0u); // a second registration keeps the socket
    EXPECT_EQ(standin_msg_fd(), fd);
    struct stat st;
    ASSERT_EQ(stat(socket_path().c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // Payloads of every size up to the largest, empty included, in order.
    std::vector<Bytes> sent;
    for (uint32_t size : {5u, 0u, 1u, STANDIN_MSG_MAX}) {
        Bytes p(size);
        for (uint32_t i = 0; i < size; ++i)
            p[i] = static_cast<uint8_t>(i * 7 + size);
        ASSERT_EQ(standin_publish(p.data(), size), 0u) << size;
        sent.push_back(p);
    }
    for (const Bytes &p : sent) {
        nubo_msg *m = standin_msg_recv(1000);
        ASSERT_NE(m, nullptr);
        ASSERT_EQ(nubo_payload_size(m), p.size());
        const uint8_t *got = static_cast<const uint8_t *>(halm_rova_msg_payload_get(m));
        EXPECT_EQ(Bytes(got, got + p.size()), p);
        standin_msg_free(m);
    }
    EXPECT_EQ(standin_msg_recv(20), nullptr); // nothing more: a timeout
    EXPECT_EQ(standin_msg_rejected(), 0u);

    // Refused whole, never cut.
    Bytes big(STANDIN_MSG_MAX + 1, 1);
    EXPECT_EQ(standin_publish(big.data(), STANDIN_MSG_MAX + 1), STANDIN_ERR_MSG_SIZE);
    EXPECT_EQ(standin_publish(nullptr, 3), STANDIN_ERR_BAD_ARG);
    EXPECT_EQ(standin_msg_recv(0), nullptr);

    // A reset ends the subscription and removes the socket.
    standin_reset();
    EXPECT_EQ(standin_msg_fd(), -1);
    EXPECT_NE(stat(socket_path().c_str(), &st), 0);
    EXPECT_EQ(standin_publish("x", 1), 0u);
}

// A publisher reads the subscribers' directory again only when it changed:
// one that joins, or leaves, between two publishes of a process is seen.
TEST_F(Notify, SubscribersThatComeAndGoBetweenPublishesAreSeen) {
    open_store();
    standin_publish_result r;
    EXPECT_EQ(standin_publish_counted("a", 1, &r), 0u);
    EXPECT_EQ(r.reached, 0u);
    ASSERT_EQ(subscribe(), 0u);
    EXPECT_EQ(standin_publish_counted("b", 1, &r), 0u);
    EXPECT_EQ(r.reached, 1u);
    EXPECT_EQ(standin_publish_counted("c", 1, &r), 0u); // no change: no scan, still reached
    EXPECT_EQ(r.reached, 1u);
    for (const char *want : {"b", "c"}) {
        nubo_msg *m = standin_msg_recv(1000);
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(std::memcmp(halm_rova_msg_payload_get(m), want, 1), 0);
        EXPECT_EQ(standin_msg_missed(), 0u);
        standin_msg_free(m);
    }
    standin_reset(); // the subscription ends, its socket goes
    EXPECT_EQ(standin_publish_counted("d", 1, &r), 0u);
    EXPECT_EQ(r.reached, 0u);
}

// A file left under the subscribers' directory with nobody bound to it is a
// dead subscriber: removed at the next publish.
TEST_F(Notify, DeadSubscriberSocketsAreRemoved) {
    open_store();
    ASSERT_EQ(subscribe(), 0u);
    const std::string stale = dir_ + "/subscribers/999999999";
    {
        // Bound, then closed: the socket file stays.
        const int fd = socket(AF_UNIX, SOCK_DGRAM, 0);
        ASSERT_GE(fd, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        std::memcpy(a.sun_path, stale.c_str(), stale.size() + 1);
        ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
        close(fd);
    }
    ASSERT_TRUE(std::filesystem::exists(stale));
    EXPECT_EQ(standin_publish("hello", 5), 0u);
    EXPECT_FALSE(std::filesystem::exists(stale));
    nubo_msg *m = standin_msg_recv(1000);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(nubo_payload_size(m), 5u);
    standin_msg_free(m);
}

} // namespace
} // namespace standin_test
