// The test runner's children inherit their three standard handles and
// nothing else of the runner's: a pipe end the runner holds open as
// inheritable, as another test's child's pipe is while tests run side by
// side, is not kept open by a program the runner starts.
#include <windows.h>

#include <gtest/gtest.h>

#include "live.h"
#include "run.h"

namespace {

TEST(Runner, AChildHoldsNoneOfTheRunnersHandlesButItsOwnThree)
{
    SECURITY_ATTRIBUTES sa = {sizeof sa, nullptr, TRUE};
    HANDLE readEnd = nullptr, writeEnd = nullptr;
    ASSERT_TRUE(CreatePipe(&readEnd, &writeEnd, &sa, 0)); // both ends inheritable
    TempDir dir;
    Live live(programPath("worksdesk"), dir.path);
    ASSERT_NE(live.process, -1);
    ASSERT_TRUE(live.readUntil(1)) << "worksdesk shows its first screen and waits";

    // With the write end closed here, the pipe is broken unless the child
    // holds a copy of it.
    CloseHandle(writeEnd);
    DWORD avail = 0;
    EXPECT_FALSE(PeekNamedPipe(readEnd, nullptr, 0, nullptr, &avail, nullptr))
        << "the child inherited the runner's pipe end";
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_BROKEN_PIPE);
    CloseHandle(readEnd);
    live.finish(10);
    EXPECT_FALSE(live.timedOut);
}

} // namespace
