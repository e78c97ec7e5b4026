// raise_zephyr_error: each error number raises OSError with the number negated, after one line on
// the kernel log naming it; 0 raises nothing and logs nothing.
#include <gtest/gtest.h>

#include <setjmp.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "common-hal/microcontroller/zephyr_error.h"

namespace {

// The firmware is built without C++ exceptions: the raise jumps back to the test.
jmp_buf g_raise_jump;
int g_raised_errno;

}  // namespace

// The interpreter's raise, replaced: the test sees the number the exception would carry.
void ko_raise_OSError(int errno_) {
    g_raised_errno = errno_;
    longjmp(g_raise_jump, 1);
}

TEST(ZephyrError, NamesTheErrorThenRaisesItsNumber) {
    char path[] = "/tmp/velmora-zerr-XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    setenv("VELMORA_LOG", path, 1);  // before the first kernel log line opens the log
    struct Case {
        int err;
        int raised;
        const char *line;
    };
    const Case cases[] = {
        {-5, 5, "EIO"},           {-22, 22, "EINVAL"},          {-88, 88, "ENOSYS"},
        {-112, 112, "EADDRINUSE"}, {-120, 120, "EALREADY"},     {-121, 121, "EDESTADDRREQ"},
        {-122, 122, "EMSGSIZE"},  {-123, 123, "EPROTONOSUPPORT"}, {-125, 125, "EADDRNOTAVAIL"},
        {-126, 126, "ENETRESET"}, {-127, 127, "EISCONN"},       {-128, 128, "ENOTCONN"},
        {-134, 134, "ENOTSUP"},   {-19, 19, "Zephyr error -19"}, {-116, 116, "Zephyr error -116"},
        {7, -7, "Zephyr error 7"}, {-2147483647 - 1, -2147483647 - 1, "Zephyr error -2147483648"},
    };
    std::string want;
    for (const Case &c : cases) {
        g_raised_errno = 0;
        if (setjmp(g_raise_jump) == 0) {
            raise_zephyr_error(c.err);
            ADD_FAILURE() << c.err << " raised nothing";
        }
        EXPECT_EQ(g_raised_errno, c.raised) << c.err;
        want += std::string(c.line) + "\n";
    }
    raise_zephyr_error(0);  // nothing raised, nothing logged
    std::ifstream in(path);
    std::stringstream log;
    log << in.rdbuf();
    EXPECT_EQ(log.str(), want);
    unlink(path);
}
