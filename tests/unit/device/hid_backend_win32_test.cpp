// The Windows HID backend: enumeration of whatever HID interfaces the system offers, the
// three ways of opening a path, failing calls on handles that are no HID interface, and a
// device link that finds no programmable device among those interfaces; the DLLs it needs
// come from System32, and one missing there is named in a message.

#include <windows.h>

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "device/device_link.h"
#include "device/hid_backend_win32.h"
#include "device/hid_report.h"
#include "system/system_library_win32.h"

namespace {

TEST(System32LibraryTest, LoadsSystemDllsAndNamesOneThatIsMissing) {
    std::wstring error;
    EXPECT_NE(LoadSystem32Library(L"hid.dll", &error), nullptr);
    EXPECT_NE(LoadSystem32Library(L"setupapi.dll", &error), nullptr);
    EXPECT_TRUE(error.empty());
    EXPECT_NE(CreateWin32HidBackend(&error), nullptr);
    EXPECT_TRUE(error.empty());

    EXPECT_EQ(LoadSystem32Library(L"tarvo-no-such-library.dll", &error), nullptr);
    EXPECT_EQ(error.rfind(L"cannot load tarvo-no-such-library.dll from the Windows system "
                          L"folder: ",
                          0),
              0u)
        << std::string(error.begin(), error.end());
}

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

    std::unique_ptr<HidBackend> backend_ = CreateWin32HidBackend(nullptr);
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

// The reason of a failed open, for the user's message: a missing path is gone; a folder,
// which CreateFileW refuses with access denied, stands for an interface this user may not
// open. A handle that is no HID interface has no serial number.
TEST_F(Win32HidBackendTest, TellsWhyAnOpenFailedAndHasNoSerialNumberForAFile) {
    EXPECT_EQ(backend_->Open(path_ + L".missing", HidAccess::kQuery), kNoHandle);
    EXPECT_EQ(backend_->LastOpenError(), HidOpenError::kGone);
    wchar_t folder[MAX_PATH];
    ::GetTempPathW(MAX_PATH, folder);
    EXPECT_EQ(backend_->Open(folder, HidAccess::kWrite), kNoHandle);
    EXPECT_EQ(backend_->LastOpenError(), HidOpenError::kNoPermission);

    const HidHandle file = backend_->Open(path_, HidAccess::kQuery);
    std::wstring serial = L"kept";
    EXPECT_FALSE(backend_->GetSerialNumber(file, &serial));
    EXPECT_FALSE(backend_->GetSerialNumber(kNoHandle, &serial));
    EXPECT_EQ(serial, L"kept");
    backend_->Close(file);
}

// Passes every call to the real backend and keeps account of the handles it opens.
class CountingHidBackend : public HidBackend {
  public:
    explicit CountingHidBackend(HidBackend& inner) : inner_(inner) {}

    int opens = 0;
    int closes = 0;
    std::vector<std::wstring> listed;
    std::set<std::wstring> opened;  // paths opened at least once
    std::set<HidHandle> open;       // handles still open

    std::vector<std::wstring> ListInterfaces() override {
        listed = inner_.ListInterfaces();
        return listed;
    }
    HidHandle Open(const std::wstring& path, HidAccess access) override {
        const HidHandle handle = inner_.Open(path, access);
        std::lock_guard<std::mutex> lock(mutex_);
        if (handle != kNoHandle) {
            ++opens;
            open.insert(handle);
            opened.insert(path);
        }
        return handle;
    }
    void Close(HidHandle handle) override {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (handle != kNoHandle) {
                ++closes;
                open.erase(handle);
            }
        }
        inner_.Close(handle);
    }
    bool GetAttributes(HidHandle handle, HidAttributes* attributes) override {
        return inner_.GetAttributes(handle, attributes);
    }
    bool GetCaps(HidHandle handle, HidCaps* caps) override { return inner_.GetCaps(handle, caps); }
    bool SetOutputReport(HidHandle handle, const std::uint8_t* report,
                         std::size_t length) override {
        return inner_.SetOutputReport(handle, report, length);
    }
    bool GetInputReport(HidHandle handle, std::uint8_t* report, std::size_t length) override {
        return inner_.GetInputReport(handle, report, length);
    }
    bool SetFeature(HidHandle handle, const std::uint8_t* report, std::size_t length) override {
        return inner_.SetFeature(handle, report, length);
    }
    bool GetFeature(HidHandle handle, std::uint8_t* report, std::size_t length) override {
        return inner_.GetFeature(handle, report, length);
    }

  private:
    HidBackend& inner_;
    std::mutex mutex_;
};

// Whatever HID interfaces the system offers, none answers the probe: the link lists
// nothing, examined each interface, and leaves no handle open, also after a second
// enumeration and when the link goes.
TEST_F(Win32HidBackendTest, DeviceLinkAdmitsNoneOfTheSystemsInterfaces) {
    CountingHidBackend counting(*backend_);
    {
        DeviceLink link(counting);
        for (int round = 1; round <= 2; ++round) {
            SCOPED_TRACE(testing::Message() << "enumeration " << round);
            EXPECT_EQ(link.EnumerateDevices(), nullptr);
            EXPECT_EQ(link.Head(), nullptr);
            EXPECT_FALSE(link.Selected().IsValid());
            EXPECT_EQ(counting.opened,
                      std::set<std::wstring>(counting.listed.begin(), counting.listed.end()));
            EXPECT_TRUE(counting.open.empty());
        }
    }
    EXPECT_EQ(counting.opens, counting.closes);
    EXPECT_TRUE(counting.open.empty());
    RecordProperty("interfaces", static_cast<int>(counting.listed.size()));
    RecordProperty("opens", counting.opens);
}

}  // namespace
