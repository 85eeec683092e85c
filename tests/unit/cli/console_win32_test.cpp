// The console seam on Windows: the station draws its board only where stdout is a console
// that takes virtual-terminal sequences (switched on here), and lays it out for the console
// window's size; a pipe gets the event lines.

#include <windows.h>

#include <gtest/gtest.h>

#include "cli/console.h"

namespace {

class StdoutSwap {
  public:
    explicit StdoutSwap(HANDLE to) : saved_(::GetStdHandle(STD_OUTPUT_HANDLE)) {
        ::SetStdHandle(STD_OUTPUT_HANDLE, to);
    }
    ~StdoutSwap() { ::SetStdHandle(STD_OUTPUT_HANDLE, saved_); }

  private:
    HANDLE saved_;
};

TEST(ConsoleWin32, ABoardOnAConsoleWithVirtualTerminalsAndEventLinesIntoAPipe) {
    HANDLE readEnd = nullptr, writeEnd = nullptr;
    ASSERT_TRUE(::CreatePipe(&readEnd, &writeEnd, nullptr, 0));
    {
        const StdoutSwap swap(writeEnd);
        EXPECT_FALSE(StdoutIsTerminal());
        EXPECT_TRUE(StdoutSize() == TerminalSize{});
    }
    ::CloseHandle(readEnd);
    ::CloseHandle(writeEnd);

    // A console of the test's own where it has none (AllocConsole fails where one is attached).
    bool allocated = ::AllocConsole() != 0;
    if (!allocated && ::GetConsoleWindow() == nullptr) {
        // Attached to a console that has no window (Wine without a terminal): one of the
        // test's own instead.
        ::FreeConsole();
        allocated = ::AllocConsole() != 0;
    }
    HANDLE buffer = ::CreateConsoleScreenBuffer(GENERIC_READ | GENERIC_WRITE,
                                                FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                                CONSOLE_TEXTMODE_BUFFER, nullptr);
    const DWORD whyNot = ::GetLastError();
    if (buffer == INVALID_HANDLE_VALUE)
        buffer =
            ::CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                          FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (buffer == INVALID_HANDLE_VALUE) {
        if (allocated)
            ::FreeConsole();
        GTEST_SKIP() << "no console to be had here (error " << whyNot << ", then "
                     << ::GetLastError() << "; AllocConsole " << allocated << ")";
    }
    DWORD mode = 0;
    ASSERT_TRUE(::GetConsoleMode(buffer, &mode));
    ::SetConsoleMode(buffer, mode & ~static_cast<DWORD>(ENABLE_VIRTUAL_TERMINAL_PROCESSING));
    const COORD bufferSize{60, 200};
    ::SetConsoleScreenBufferSize(buffer, bufferSize);
    const SMALL_RECT window{0, 0, 59, 19};
    const bool sized = ::SetConsoleWindowInfo(buffer, TRUE, &window) != 0;
    {
        const StdoutSwap swap(buffer);
        const bool board = StdoutIsTerminal();
        ASSERT_TRUE(::GetConsoleMode(buffer, &mode));
        // A board exactly where the console now takes the sequences.
        EXPECT_EQ(board, (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0);
        // Windows 10 and later, and Wine, have it.
        EXPECT_TRUE(board);
        EXPECT_TRUE(sized);
        CONSOLE_SCREEN_BUFFER_INFO info;
        ASSERT_TRUE(::GetConsoleScreenBufferInfo(buffer, &info));
        const TerminalSize expected{info.srWindow.Right - info.srWindow.Left + 1,
                                    info.srWindow.Bottom - info.srWindow.Top + 1};
        EXPECT_TRUE(StdoutSize() == expected);
        if (sized) {
            EXPECT_TRUE(StdoutSize() == (TerminalSize{60, 20}));
        }
    }
    ::CloseHandle(buffer);
    if (allocated)
        ::FreeConsole();
}

}  // namespace
