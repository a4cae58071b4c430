// The owners of open files, and the words of an errno value.

#include <gtest/gtest.h>

#include <cerrno>
#include <utility>

#include <fcntl.h>
#include <unistd.h>

#include "base/errno_text.h"
#include "base/file_handles.h"

namespace {

bool IsOpen(int aFd)
{
    return ::fcntl(aFd, F_GETFD) != -1;
}

int OpenDevNull()
{
    const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    EXPECT_GE(fd, 0);
    return fd;
}

TEST(UniqueFd, ClosesOnTheWayOutAndOnlyOnce)
{
    int fd = -1;
    {
        UniqueFd owner(OpenDevNull());
        fd = owner.Get();
        UniqueFd moved(std::move(owner));
        EXPECT_FALSE(owner);
        EXPECT_EQ(moved.Get(), fd);
        EXPECT_TRUE(IsOpen(fd));
    }
    EXPECT_FALSE(IsOpen(fd));
}

TEST(UniqueFd, AssignmentClosesWhatItHeld)
{
    UniqueFd first(OpenDevNull());
    const int old = first.Get();
    UniqueFd second(OpenDevNull());
    const int kept = second.Get();
    first = std::move(second);
    EXPECT_FALSE(IsOpen(old));
    EXPECT_EQ(first.Get(), kept);
    EXPECT_TRUE(IsOpen(kept));
}

TEST(UniqueFd, ReleaseHandsTheFileOverOpen)
{
    UniqueFd owner(OpenDevNull());
    const int fd = owner.Release();
    EXPECT_FALSE(owner);
    EXPECT_TRUE(owner.Close());  // nothing held: nothing to fail
    EXPECT_TRUE(IsOpen(fd));
    ::close(fd);
}

// A written file's late error shows at close; closing a descriptor that is no
// longer open must say so rather than report success.
TEST(UniqueFd, CloseReportsAFailure)
{
    const int fd = OpenDevNull();
    UniqueFd owner(fd);
    ::close(fd);
    EXPECT_FALSE(owner.Close());
    EXPECT_FALSE(owner);
}

TEST(ErrnoText, GivesTheSystemsWords)
{
    EXPECT_EQ(ErrnoText(ENOSPC), "No space left on device");
    EXPECT_EQ(ErrnoText(ENOENT), "No such file or directory");
}

}  // namespace
