// The process's watch over its X connections: a write to a connection the server has already
// closed must come back as an error (which Xlib turns into the one-line end), not end the
// process by the broken-pipe signal before anything is said.
#include <gtest/gtest.h>

#include <cerrno>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/x_server.h"

using namespace vorlix;

TEST(x_server_watch, a_write_to_a_connection_the_server_closed_fails_with_epipe) {
    platform_watch_x_server();
    int ends[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
    close(ends[1]); // the server's end goes away
    const char request[] = "request";
    errno                = 0;
    EXPECT_EQ(write(ends[0], request, sizeof request), -1);
    EXPECT_EQ(errno, EPIPE);
    close(ends[0]);
}
