// A device whose global lock objects another program keeps from everyone else: tarvo-cli
// falls back to its own session's objects, which still keep the programs of this session
// apart, and says so with -v.

#include <gtest/gtest.h>
#include <windows.h>

#include <sddl.h>

#include "cli_fixture.h"
#include "device/lock_objects_win32.h"
#include "lock_anchor.h"

namespace {

// Global\ objects of the device's names that let nobody else open them (an empty DACL).
class GlobalObjectsKeptFromOthers {
  public:
    explicit GlobalObjectsKeptFromOthers(const std::wstring& anchor) {
        PSECURITY_DESCRIPTOR descriptor = nullptr;
        ::ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:P", SDDL_REVISION_1, &descriptor,
                                                               nullptr);
        SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor, FALSE};
        const std::wstring base = L"Global\\" + LockObjectBaseName(anchor);
        for (const wchar_t* suffix : {L"-exchange", L"-run"})
            handles_.push_back(::CreateMutexW(&attributes, FALSE, (base + suffix).c_str()));
        ::LocalFree(descriptor);
    }
    ~GlobalObjectsKeptFromOthers() {
        for (HANDLE handle : handles_) {
            if (handle != nullptr)
                ::CloseHandle(handle);
        }
    }
    bool Made() const { return handles_[0] != nullptr && handles_[1] != nullptr; }

  private:
    std::vector<HANDLE> handles_;
};

class LockScopeTest : public CliTest {};

TEST_F(LockScopeTest, FallsBackToTheSessionsObjectsAndSaysSoWithVerbose) {
    LockAnchor anchor;
    SimDeviceConfig config;
    config.path = L"\\\\?\\sim#d1";
    config.lockAnchor = anchor.Path();
    sim.AddDevice(config);
    const std::string image = WriteImage("fw.rom", RandomImage());
    const GlobalObjectsKeptFromOthers kept(anchor.Path());
    ASSERT_TRUE(kept.Made());

    const CliOutcome verbose = Run({"-v", "burn", image});
    EXPECT_EQ(verbose.exitCode, 0) << verbose.out << verbose.err;
    EXPECT_NE(verbose.err.find("tarvo-cli: [0] 0a12:0001: the device's lock is this session's "
                               "only (Local\\): its global objects cannot be had (access "
                               "denied)"),
              std::string::npos)
        << verbose.err;
    const CliOutcome quiet = Run({"burn", image});
    EXPECT_EQ(quiet.exitCode, 0) << quiet.out << quiet.err;
    EXPECT_EQ(quiet.err.find("Local\\"), std::string::npos) << quiet.err;

    OtherProgramRun other(anchor.Path());
    ASSERT_TRUE(other.IsHeld());
    const CliOutcome held = Run({"burn", image});
    EXPECT_EQ(held.exitCode, 1) << held.out;
    EXPECT_NE(held.out.find("in use by another program"), std::string::npos) << held.out;
}

}  // namespace
