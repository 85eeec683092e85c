// The Windows HID backend: enumeration of whatever HID interfaces the system offers, the
// three ways of opening a path, and failing calls on handles that are no HID interface.

#include <windows.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "device/hid_backend_win32.h"
#include "device/hid_report.h"

namespace {

class Win32HidBackendTest : public testing::Test {
  protected:
    void SetUp() override {
        wchar_t dir[MAX_PATH];
        ::GetTempPathW(MAX_PATH, dir);
        wchar_t file[MAX_PATH];
        ::GetTempFileNameW(dir, L"hid", 0, file);
        path_ = file;
        HANDLE handle =
            ::CreateFileW(path_.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        DWORD written = 0;
        ::WriteFile(handle, "0123456789", 10, &written, nullptr);
        ::CloseHandle(handle);
    }
    void TearDown() override { ::DeleteFileW(path_.c_str()); }

    std::unique_ptr<HidBackend> backend_ = CreateWin32HidBackend();
    std::wstring path_;  // a plain file: opens like a device path, but is no HID interface
};

// Every listed interface opens for queries and closes again.
TEST_F(Win32HidBackendTest, ListedInterfacesOpenForQueries) {
    for (const std::wstring& path : backend_->ListInterfaces()) {
        SCOPED_TRACE(std::string(path.begin(), path.end()));
        EXPECT_FALSE(path.empty());
        HidHandle handle = backend_->Open(path, HidAccess::kQuery);
        EXPECT_NE(handle, kNoHandle);
        backend_->Close(handle);
    }
}

bool CanRead(HANDLE handle) {
    char byte;
    DWORD read = 0;
    OVERLAPPED overlapped = {};
    overlapped.hEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    BOOL ok = ::ReadFile(handle, &byte, 1, &read, &overlapped);
    if (!ok && ::GetLastError() == ERROR_IO_PENDING) {
        ok = ::GetOverlappedResult(handle, &overlapped, &read, TRUE);
    }
    ::CloseHandle(overlapped.hEvent);
    return ok && read == 1;
}

bool CanWrite(HANDLE handle) {
    DWORD written = 0;
    OVERLAPPED overlapped = {};
    overlapped.hEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    BOOL ok = ::WriteFile(handle, "x", 1, &written, &overlapped);
    if (!ok && ::GetLastError() == ERROR_IO_PENDING) {
        ok = ::GetOverlappedResult(handle, &overlapped, &written, TRUE);
    }
    ::CloseHandle(overlapped.hEvent);
    return ok && written == 1;
}

// Query: no access rights; write: writing only; read: reading only, overlapped. Opens share
// reading and writing, so all three can be open at once.
TEST_F(Win32HidBackendTest, AccessKindsGiveTheirRights) {
    const HidHandle query = backend_->Open(path_, HidAccess::kQuery);
    const HidHandle write = backend_->Open(path_, HidAccess::kWrite);
    const HidHandle read = backend_->Open(path_, HidAccess::kReadOverlapped);
    ASSERT_NE(query, kNoHandle);
    ASSERT_NE(write, kNoHandle);
    ASSERT_NE(read, kNoHandle);

    struct Case {
        HidHandle handle;
        bool read, write;
    };
    for (const Case& c :
         {Case{query, false, false}, Case{write, false, true}, Case{read, true, false}}) {
        SCOPED_TRACE(testing::Message() << "handle " << c.handle);
        HANDLE handle = reinterpret_cast<HANDLE>(c.handle);
        EXPECT_EQ(CanRead(handle), c.read);
        EXPECT_EQ(CanWrite(handle), c.write);
    }

    // Only the read handle is overlapped: a read without an OVERLAPPED record is refused.
    char byte;
    DWORD count = 0;
    EXPECT_FALSE(::ReadFile(reinterpret_cast<HANDLE>(read), &byte, 1, &count, nullptr));

    for (HidHandle handle : {query, write, read}) {
        backend_->Close(handle);
    }
}

TEST_F(Win32HidBackendTest, CallsFailOnHandlesThatAreNoHidInterface) {
    const std::wstring missing = path_ + L".missing";
    for (HidAccess access : {HidAccess::kQuery, HidAccess::kWrite, HidAccess::kReadOverlapped}) {
        EXPECT_EQ(backend_->Open(missing, access), kNoHandle);
    }

    const HidHandle file = backend_->Open(path_, HidAccess::kQuery);
    ASSERT_NE(file, kNoHandle);
    for (HidHandle handle : {kNoHandle, file}) {
        SCOPED_TRACE(testing::Message() << "handle " << handle);
        HidAttributes attributes;
        HidCaps caps;
        HidReport report = {};
        EXPECT_FALSE(backend_->GetAttributes(handle, &attributes));
        EXPECT_FALSE(backend_->GetCaps(handle, &caps));
        EXPECT_FALSE(backend_->SetOutputReport(handle, report.data(), report.size()));
        EXPECT_FALSE(backend_->GetInputReport(handle, report.data(), report.size()));
        EXPECT_FALSE(backend_->SetFeature(handle, report.data(), report.size()));
        EXPECT_FALSE(backend_->GetFeature(handle, report.data(), report.size()));
    }
    backend_->Close(file);
    backend_->Close(kNoHandle);  // does nothing
}

}  // namespace
