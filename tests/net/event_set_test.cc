/*
 * Checks a set that waits on sockets and events together. Each entry pairs a descriptor with a
 * caller's user value; a wait says whether something is ready, and a search from a given index
 * then updates one entry's state and reports its position. The first fixture covers the table
 * itself: capacity, duplicates, removal and the order of reports. The second adds loopback TCP
 * sockets and follows accept, connect, read, write and close through the readiness bits. The
 * caller keeps ownership of the descriptors, so the fixtures close them, not the set.
 */
#include "net/event_set.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <deque>
#include <vector>

#include "device_test_util.h"
#include "net/net_errors.h"

namespace {

constexpr int kReadyWaitMs = kDeadlineMs;

class EventSetTest : public DevicePoolsTest {
 protected:
  void SetUp() override {
    DevicePoolsTest::SetUp();
    ASSERT_EQ(sd_wait_set_create(&set_), 0);
  }
  void TearDown() override {
    // The set goes first, while the descriptors its entries refer to are still open, and the pools
    // go last.
    event_set_destroy(set_);
    for (SdEvent& e : events_) sd_destroy_event(&e);
    for (int fd : fds_) close(fd);
    DevicePoolsTest::TearDown();
  }

  SdEvent* NewEvent(bool manual) {
    events_.emplace_back();
    SdEvent* e = &events_.back();
    if (manual) {
      SdEvent copy;
      EXPECT_EQ(sd_create_manual_event(e, &copy), 0);
    } else {
      EXPECT_EQ(sd_create_event(e), 0);
    }
    return e;
  }

  int Track(int fd) {
    fds_.push_back(fd);
    return fd;
  }

  void Close(int fd) {
    // The number leaves fds_ too; otherwise TearDown would close it again and might hit a
    // descriptor that has since reused it.
    close(fd);
    fds_.erase(std::remove(fds_.begin(), fds_.end(), fd), fds_.end());
  }

  // The one entry the next wait reports, with its state brought up to date.
  int WaitReady() {
    EXPECT_EQ(event_set_wait(set_, kReadyWaitMs), 1);
    // The search starts after the given index, so -1 takes in entry 0.
    int index = -1;
    EXPECT_EQ(event_set_next_ready(set_, &index), 0);
    return index;
  }

  EventSet* set_ = nullptr;
  std::deque<SdEvent> events_;  // addresses stay put: they serve as user values
  std::vector<int> fds_;
};

TEST_F(EventSetTest, CapacityDuplicatesAndAbsentEntries) {
  EventSet* big = nullptr;
  EXPECT_EQ(event_set_create(65, &big), ERR_SET_FULL);
  EXPECT_EQ(big, nullptr);

  int sock = Track(socket(AF_INET, SOCK_STREAM, 0));
  ASSERT_EQ(event_set_add_socket(set_, sock, kEventSetRead, nullptr), 0);
  // An entry is known by its descriptor, so another interest mask or user value does not make it a
  // new one.
  EXPECT_EQ(event_set_add_socket(set_, sock, kEventSetWrite, nullptr), ERR_SET_ENTRY);
  SdEvent* first = NewEvent(false);
  ASSERT_EQ(sd_wait_set_add(set_, first), 0);
  EXPECT_EQ(event_set_add_event(set_, *first, nullptr), ERR_SET_ENTRY);
  // The socket and the first event hold entries 0 and 1, so counting from 2 fills the set exactly;
  // sockets and events share the one limit.
  for (int i = 2; i < kEventSetCapacity; ++i) ASSERT_EQ(sd_wait_set_add(set_, NewEvent(false)), 0);
  EXPECT_TRUE(event_set_is_full(set_));
  EXPECT_EQ(sd_wait_set_add(set_, NewEvent(false)), ERR_SET_FULL);
  int other = Track(socket(AF_INET, SOCK_STREAM, 0));
  EXPECT_EQ(event_set_add_socket(set_, other, kEventSetRead, nullptr), ERR_SET_FULL);

  // With -1 the entry is looked up by its descriptor.
  EXPECT_EQ(event_set_modify_socket(set_, -1, other, kEventSetRead, nullptr), ERR_SET_ENTRY);
  EXPECT_EQ(event_set_remove(set_, -1, other), ERR_SET_ENTRY);
  // An index that does not hold the socket does not name it.
  EXPECT_EQ(event_set_modify_socket(set_, 1, sock, kEventSetRead, nullptr), ERR_SET_ENTRY);
  EXPECT_EQ(event_set_remove(set_, 5, sock), ERR_SET_ENTRY);
  EXPECT_EQ(event_set_modify_socket(set_, 0, sock, kEventSetWrite, nullptr), 0);
  EXPECT_EQ(event_set_remove(set_, -1, sock), 0);
  EXPECT_EQ(set_->count, kEventSetCapacity - 1);
}

TEST_F(EventSetTest, RemovalMovesTheLastEntryAndLeavesCallersEventsOpen) {
  SdEvent* e[3];
  int value[3];
  for (int i = 0; i < 3; ++i) {
    e[i] = NewEvent(true);
    ASSERT_EQ(event_set_add_event(set_, *e[i], &value[i]), 0);
  }
  // Entry 2 moves into the gap at 0, so the count drops to 2 and the last index to 1. An index
  // kept from before a removal may therefore name another entry or none.
  ASSERT_EQ(event_set_remove(set_, 0, e[0]->fd), 0);
  EXPECT_EQ(set_->count, 2);
  EXPECT_EQ(set_->last_index, 1);
  EXPECT_EQ(set_->entries[0].handle, e[2]->fd);
  void* user = nullptr;
  ASSERT_EQ(event_set_user_value(set_, 0, &user), 0);
  EXPECT_EQ(user, &value[2]);
  EXPECT_EQ(event_set_user_value(set_, 2, &user), ERR_SET_ENTRY);

  // The removed event is still the caller's to use.
  ASSERT_EQ(sd_set_event(e[0]), 0);
  EXPECT_EQ(os_event_wait(e[0], 0), 0);

  // The moved entry keeps working from its new index.
  ASSERT_EQ(sd_set_event(e[2]), 0);
  EXPECT_EQ(WaitReady(), 0);
}

TEST_F(EventSetTest, LowestSignalledIndexWins) {
  SdEvent* e[3];
  for (int i = 0; i < 3; ++i) {
    e[i] = NewEvent(i != 1);  // entry 1 is auto-reset
    ASSERT_EQ(sd_wait_set_add(set_, e[i]), 0);
  }
  // Signalled in the opposite order to their indexes, so a report by arrival would give entry 2.
  ASSERT_EQ(sd_set_event(e[2]), 0);
  ASSERT_EQ(sd_set_event(e[1]), 0);
  void* values[2] = {nullptr, nullptr};
  ASSERT_EQ(sd_wait_set_wait(set_, 2, values, kReadyWaitMs), 0);
  // sd_wait_set_add stored the event's own address as its user value, and a wait reports one
  // entry, so the second slot stays null.
  EXPECT_EQ(values[0], e[1]);
  EXPECT_EQ(values[1], nullptr);
  EXPECT_EQ(set_->reported_index, 1);
  EXPECT_EQ(set_->entries[1].ready, kEventSetPlain);
  // The wait that reported the auto-reset event cleared it.
  EXPECT_EQ(os_event_wait(e[1], 0), ETIMEDOUT);

  // Searching on finds the other signalled entry, then none.
  int index = 1;
  ASSERT_EQ(event_set_next_ready(set_, &index), 0);
  EXPECT_EQ(index, 2);
  EXPECT_EQ(event_set_next_ready(set_, &index), ERR_SET_NO_READY);

  // Entry 2 is manual-reset and still signalled, yet entry 0 comes ahead of it.
  ASSERT_EQ(sd_set_event(e[0]), 0);
  EXPECT_EQ(WaitReady(), 0);
}

TEST_F(EventSetTest, TimeOutReportsNothing) {
  SdEvent* e = NewEvent(true);
  ASSERT_EQ(sd_wait_set_add(set_, e), 0);
  ASSERT_EQ(sd_set_event(e), 0);
  EXPECT_EQ(WaitReady(), 0);
  ASSERT_EQ(sd_reset_event_handle(*e), 0);

  // The earlier wait found this entry ready; a wait that times out must not leave that result
  // behind for the search.
  EXPECT_EQ(event_set_wait(set_, 10), 0);
  int index = -1;
  EXPECT_EQ(event_set_next_ready(set_, &index), ERR_SET_NO_READY);
  // Filled in beforehand to show that a time-out writes null. The call returns 0 for a time-out as
  // well as for a ready entry, so only this slot tells them apart.
  void* values[1] = {e};
  EXPECT_EQ(sd_wait_set_wait(set_, 1, values, 10), 0);
  EXPECT_EQ(values[0], nullptr);
}

// Loopback TCP: a listener on an ephemeral port and non-blocking clients.
class SocketSetTest : public EventSetTest {
 protected:
  void SetUp() override {
    EventSetTest::SetUp();
    listener_ = Track(socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    sockaddr_in a = Loopback(0);
    ASSERT_EQ(bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof(a)), 0);
    ASSERT_EQ(listen(listener_, 8), 0);
    socklen_t size = sizeof(a);
    ASSERT_EQ(getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &size), 0);
    port_ = ntohs(a.sin_port);
  }

  static sockaddr_in Loopback(uint16_t port) {
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
  }

  // A non-blocking client socket.
  int NewClient() { return Track(socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0)); }

  static void StartConnect(int fd, uint16_t port) {
    sockaddr_in a = Loopback(port);
    // A non-blocking connect normally returns while the handshake is under way, which is
    // EINPROGRESS and not a failure.
    int rc = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a));
    EXPECT_TRUE(rc == 0 || errno == EINPROGRESS) << errno;
  }

  // A port with nothing listening on it.
  uint16_t ClosedPort() {
    // Binding finds a free port; the socket never listens and is closed, so a connect to the port
    // is refused as long as nobody else takes it.
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a = Loopback(0);
    EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)), 0);
    socklen_t size = sizeof(a);
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size);
    close(fd);
    return ntohs(a.sin_port);
  }

  // A connected pair: the client and the accepted server side, the accept
  // seen through the set.
  void Connect(int* client, int* server) {
    *client = NewClient();
    StartConnect(*client, port_);
    // The set must be empty on entry, since the listener is expected at index 0; it is removed
    // again below so that the caller gets an empty set.
    ASSERT_EQ(event_set_add_socket(set_, listener_, kEventSetRead, nullptr), 0);
    int index = WaitReady();
    ASSERT_EQ(index, 0);
    EXPECT_TRUE(event_set_readable(set_, index));
    EXPECT_EQ(set_->entries[index].ready, kNetEventAccept);
    *server = Track(accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
    ASSERT_GE(*server, 0);
    ASSERT_EQ(event_set_remove(set_, -1, listener_), 0);
  }

  int listener_ = -1;
  uint16_t port_ = 0;
};

TEST_F(SocketSetTest, ConnectToListeningAndRefusedPorts) {
  const struct { bool refused; } cases[] = {{false}, {true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.refused ? "refused" : "listening");
    // Selected before the attempt, so that its outcome is a connect event.
    int fd = NewClient();
    ASSERT_EQ(event_set_add_socket(set_, fd, kEventSetWrite, nullptr), 0);
    StartConnect(fd, c.refused ? ClosedPort() : port_);
    int index = WaitReady();
    ASSERT_EQ(index, 0);
    if (c.refused) {
      EXPECT_TRUE(event_set_has_error(set_, index));
      EXPECT_EQ(event_set_error(set_, index), ECONNREFUSED);
      EXPECT_FALSE(event_set_writable(set_, index));
    } else {
      EXPECT_FALSE(event_set_has_error(set_, index));
      EXPECT_TRUE(event_set_writable(set_, index));
      EXPECT_EQ(set_->entries[index].ready, kNetEventConnect);
      // Reported once: what follows is write readiness.
      index = WaitReady();
      // The connect bit stays recorded and the second wait adds the write bit to it.
      EXPECT_EQ(set_->entries[index].ready, kNetEventConnect | kNetEventWrite);
    }
    // Removed so that the next case's socket is again entry 0.
    ASSERT_EQ(event_set_remove(set_, index, fd), 0);
  }
}

TEST_F(SocketSetTest, ReadWriteAndPeerClose) {
  int client = -1, server = -1;
  ASSERT_NO_FATAL_FAILURE(Connect(&client, &server));

  // A connected socket selected for writing is writable at once.
  ASSERT_EQ(event_set_add_socket(set_, client, kEventSetWrite, nullptr), 0);
  int index = WaitReady();
  EXPECT_TRUE(event_set_writable(set_, index));
  EXPECT_FALSE(event_set_has_error(set_, index));
  EXPECT_EQ(set_->entries[index].ready & kNetEventWrite, kNetEventWrite);
  ASSERT_EQ(event_set_remove(set_, index, client), 0);

  int value = 7;
  ASSERT_EQ(event_set_add_socket(set_, server, kEventSetRead, &value), 0);
  EXPECT_EQ(event_set_wait(set_, 10), 0);  // nothing to read yet
  ASSERT_EQ(send(client, "ping", 4, MSG_NOSIGNAL), 4);
  index = WaitReady();
  EXPECT_TRUE(event_set_readable(set_, index));
  EXPECT_FALSE(event_set_has_error(set_, index));
  void* user = nullptr;
  ASSERT_EQ(event_set_user_value(set_, index, &user), 0);
  EXPECT_EQ(user, &value);

  // Data and the peer's close together: the data is read first, then the
  // close shows.
  Close(client);
  index = WaitReady();
  EXPECT_TRUE(event_set_readable(set_, index));
  EXPECT_FALSE(event_set_has_error(set_, index));
  char buffer[8];
  ASSERT_EQ(recv(server, buffer, sizeof(buffer), 0), 4);
  // Setting the interest again clears the recorded bits; the read bit from the waits above would
  // otherwise still be there when the close is reported.
  ASSERT_EQ(event_set_modify_socket(set_, -1, server, kEventSetRead, &value), 0);
  EXPECT_EQ(set_->entries[index].ready, 0);
  index = WaitReady();
  EXPECT_TRUE(event_set_has_error(set_, index));
  EXPECT_EQ(event_set_error(set_, index), ERR_PEER_CLOSED);
  EXPECT_FALSE(event_set_readable(set_, index));
}

}  // namespace
