// The image file applied to the main window: what a load shows, the red marks and their
// repaint, the refusal box, Browse, and the reload at every activation change.

#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <dlgs.h>

#include "image_file_window_fixture.h"

namespace {

const std::vector<std::uint8_t> kFirstRom = RomImage(1, 2, 100);
const std::vector<std::uint8_t> kSecondRom = RomImage(3, 1, 400);
constexpr wchar_t kOtherRomPath[] = L"C:\\roms\\other.rom";
constexpr wchar_t kRefusalText[] = L"The file is not for this device!";

std::vector<std::uint8_t> Held(const SharedImage& image) {
    return image ? *image : std::vector<std::uint8_t>{};
}

TEST_F(ImageFileWindowTest, BrowseLoadsTheChosenFileIntoTheWindow) {
    AddDevice();
    OpenWindow();
    // No settings file: the first load found no file at the empty path.
    EXPECT_EQ(ShownTexts(), (FileTexts{L"", L"--", L"--", L"--"}));
    ExpectMarks(true, false);
    EXPECT_FALSE(Enabled(IDC_BURN));

    files_.PutFile(kRomPath, kFirstRom, kTime1);
    Browse(kRomPath);

    ASSERT_EQ(browses_.size(), 1u);
    EXPECT_EQ(browses_[0].first, hwnd_);
    EXPECT_EQ(browses_[0].second, L"ZEL rom file (.rom)|*.rom||");
    EXPECT_EQ(ShownTexts(), (FileTexts{kRomPath, L"1.2", L"100", kTime1Text}));
    ExpectMarks(false, false);
    EXPECT_EQ(Held(dlg_->m_image.image), kFirstRom);
    EXPECT_EQ(dlg_->m_image.lastFileTime, kTime1 + kZoneOffset);
    // The load refreshed the enabling: a device and now an image.
    EXPECT_TRUE(Enabled(IDC_BURN));
    EXPECT_TRUE(Enabled(IDC_VERIFY));
    EXPECT_TRUE(boxes_.empty());
}

TEST_F(ImageFileWindowTest, EveryActivationChangeReloadsTheFile) {
    StartWithRom(kFirstRom, kTime1);
    const WPARAM changes[] = {WA_INACTIVE, WA_ACTIVE, WA_CLICKACTIVE, MAKEWPARAM(WA_INACTIVE, TRUE),
                              MAKEWPARAM(WA_ACTIVE, TRUE)};
    int build = 500;
    for (WPARAM change : changes) {
        SCOPED_TRACE(testing::Message() << "WM_ACTIVATE wParam 0x" << std::hex << change);
        files_.PutFile(kRomPath, RomImage(1, 2, ++build), kTime1);
        Activate(change);
        EXPECT_EQ(WindowText(Item(IDC_FILE_BUILD)), std::to_wstring(build));
        EXPECT_EQ(Held(dlg_->m_image.image), RomImage(1, 2, build));
    }
}

// What becomes of the file on disk between two activations, and what the window then shows
// at this and at further activation changes.
enum class Change { kRewritten, kRewrittenSameTime, kDeleted, kHeldOpenElsewhere, kTooLarge };

struct FileChangeCase {
    const char* name;
    Change change;
    FileTexts shown;
    bool pathRed;
    bool timeRed;
    bool holdsSecondRom;  // else the image loaded at start stays
    std::size_t boxes;
};

const FileChangeCase kFileChanges[] = {
    {"Rewritten", Change::kRewritten, {kRomPath, L"3.1", L"400", kTime2Text}, false, true, true, 0},
    {"RewrittenWithTheSameTime",
     Change::kRewrittenSameTime,
     {kRomPath, L"3.1", L"400", kTime1Text},
     false,
     false,
     true,
     0},
    {"Deleted", Change::kDeleted, {kRomPath, L"--", L"--", L"--"}, true, false, false, 0},
    {"HeldOpenElsewhere",
     Change::kHeldOpenElsewhere,
     {kRomPath, L"--", L"--", L"--"},
     true,
     false,
     false,
     0},
    {"GrownTooLarge",
     Change::kTooLarge,
     {kRomPath, L"1.2", L"100", kTime1Text},
     false,
     false,
     false,
     1},
};

void PrintTo(const FileChangeCase& c, std::ostream* os) {
    *os << c.name;
}

class FileChangeTest : public ImageFileWindowTest,
                       public testing::WithParamInterface<FileChangeCase> {};

TEST_P(FileChangeTest, ShowsAtTheNextActivationAndStays) {
    const FileChangeCase& c = GetParam();
    AddDevice();
    StartWithRom(kFirstRom, kTime1);
    ASSERT_EQ(ShownTexts(), (FileTexts{kRomPath, L"1.2", L"100", kTime1Text}));
    ExpectMarks(false, false);

    switch (c.change) {
        case Change::kRewritten:
            files_.PutFile(kRomPath, kSecondRom, kTime2);
            break;
        case Change::kRewrittenSameTime:
            files_.PutFile(kRomPath, kSecondRom, kTime1);
            break;
        case Change::kDeleted:
            files_.Remove(kRomPath);
            break;
        case Change::kHeldOpenElsewhere:
            files_.Find(kRomPath)->locked = true;
            break;
        case Change::kTooLarge:
            files_.PutFile(kRomPath, RomImage(3, 1, 400, MAX_IMAGE_SIZE + 1), kTime2);
            break;
    }
    // The refusal's box takes the activation and gives it back: the changes that follow
    // reload the unchanged file without bringing the box up again.
    for (WPARAM activation : {WA_INACTIVE, WA_ACTIVE, WA_INACTIVE, WA_ACTIVE}) {
        Activate(activation);
        EXPECT_EQ(ShownTexts(), c.shown);
        ExpectMarks(c.pathRed, c.timeRed);
        EXPECT_EQ(Held(dlg_->m_image.image), c.holdsSecondRom ? kSecondRom : kFirstRom);
        // An image is held whatever the file became: Burn and Verify work on it.
        EXPECT_TRUE(Enabled(IDC_BURN));
        EXPECT_TRUE(Enabled(IDC_VERIFY));
        EXPECT_EQ(boxes_.size(), c.boxes);
    }
    for (const ShownBox& box : boxes_) {
        EXPECT_EQ(box.owner, hwnd_);
        EXPECT_EQ(box.text, kRefusalText);
        EXPECT_EQ(box.caption, L"Error");
        EXPECT_EQ(box.type, static_cast<UINT>(MB_OK));  // a single OK button, no icon
    }
}

INSTANTIATE_TEST_SUITE_P(Files, FileChangeTest, testing::ValuesIn(kFileChanges),
                         [](const testing::TestParamInfo<FileChangeCase>& info) {
                             return std::string(info.param.name);
                         });

// A refused file comes up again with a changed file or when chosen again, not otherwise.
TEST_F(ImageFileWindowTest, RefusalBoxComesBackOnlyForAChangedOrNewlyChosenFile) {
    StartWithRom(kFirstRom, kTime1);
    const std::vector<std::uint8_t> tooLarge(MAX_IMAGE_SIZE + 1, 0x5A);

    files_.PutFile(kRomPath, tooLarge, kTime2);
    Activate(WA_INACTIVE);
    Activate(WA_ACTIVE);
    EXPECT_EQ(boxes_.size(), 1u);
    // The refused file's time is remembered all the same.
    EXPECT_EQ(dlg_->m_image.lastFileTime, kTime2 + kZoneOffset);

    files_.PutFile(kRomPath, tooLarge, kTime2 + kFileTimeUnitsPerSecond);
    Activate(WA_INACTIVE);
    Activate(WA_ACTIVE);
    EXPECT_EQ(boxes_.size(), 2u);

    Browse(kRomPath);
    Activate(WA_INACTIVE);
    EXPECT_EQ(boxes_.size(), 3u);

    // An exact 32768 bytes is an image.
    files_.PutFile(kRomPath, RomImage(9, 9, 999, MAX_IMAGE_SIZE), kTime1);
    Activate(WA_ACTIVE);
    EXPECT_EQ(boxes_.size(), 3u);
    EXPECT_EQ(dlg_->m_image.ImageLength(), MAX_IMAGE_SIZE);
    EXPECT_EQ(WindowText(Item(IDC_FILE_BUILD)), L"999");
}

int g_activations = 0;
HWND g_countedWindow = nullptr;

LRESULT CALLBACK CountActivations(int code, WPARAM wParam, LPARAM lParam) {
    const auto* message = reinterpret_cast<const CWPSTRUCT*>(lParam);
    if (code == HC_ACTION && message->hwnd == g_countedWindow && message->message == WM_ACTIVATE) {
        ++g_activations;
    }
    return ::CallNextHookEx(nullptr, code, wParam, lParam);
}

void CALLBACK DismissErrorBoxes(HWND, UINT, UINT_PTR, DWORD) {
    if (HWND box = FindThreadDialog(L"Error")) {
        ::SendMessageW(::GetDlgItem(box, IDOK), BM_CLICK, 0, 0);
    }
}

// The real box takes the activation from the window and gives it back when dismissed; the
// reloads that this brings refuse the unchanged file without another box.
TEST_F(ImageFileWindowTest, RealRefusalBoxDoesNotComeBackWithTheActivation) {
    StartWithRom(kFirstRom, kTime1);
    // Real boxes, only a few of them, so that a fault cannot bring them up for ever.
    SetMessageBoxHandler(
        [this](HWND owner, const std::wstring& text, const std::wstring& caption, UINT type) {
            boxes_.push_back({owner, text, caption, type});
            if (boxes_.size() > 3)
                return IDOK;
            return ::MessageBoxW(owner, text.c_str(), caption.c_str(), type);
        });
    files_.PutFile(kRomPath, RomImage(3, 1, 400, MAX_IMAGE_SIZE + 1), kTime2);

    g_activations = 0;
    g_countedWindow = hwnd_;
    HHOOK hook =
        ::SetWindowsHookExW(WH_CALLWNDPROC, CountActivations, nullptr, ::GetCurrentThreadId());
    const UINT_PTR timer = ::SetTimer(nullptr, 0, 10, DismissErrorBoxes);
    Activate(WA_ACTIVE);
    ::KillTimer(nullptr, timer);
    Pump();
    ::UnhookWindowsHookEx(hook);

    // Ours, the box taking the activation, and the box giving it back.
    EXPECT_GE(g_activations, 3);
    EXPECT_EQ(::GetActiveWindow(), hwnd_);
    EXPECT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(ShownTexts(), (FileTexts{kRomPath, L"1.2", L"100", kTime1Text}));
}

std::vector<int> g_textsSet;  // the control of each WM_SETTEXT sent to a child

LRESULT CALLBACK RecordTextSets(int code, WPARAM wParam, LPARAM lParam) {
    const auto* message = reinterpret_cast<const CWPSTRUCT*>(lParam);
    if (code == HC_ACTION && message->message == WM_SETTEXT &&
        ::GetParent(message->hwnd) == g_countedWindow) {
        g_textsSet.push_back(::GetDlgCtrlID(message->hwnd));
    }
    return ::CallNextHookEx(nullptr, code, wParam, lParam);
}

// A reload sets only the texts that changed: the path edit keeps the part of a long path
// that the user scrolled to, and the other controls are not drawn again.
TEST_F(ImageFileWindowTest, ReloadSetsOnlyTheTextsThatChanged) {
    const std::wstring longPath = L"C:\\roms\\" + std::wstring(120, L'x') + L"\\fw.rom";
    files_.PutFile(longPath, kFirstRom, kTime1);
    ::SaveLastFile(files_, kSettingsPath, longPath);
    OpenWindow();
    const HWND path = Item(IDC_FILE_PATH);
    ASSERT_EQ(WindowText(path), longPath);
    ::SendMessageW(path, EM_SETSEL, longPath.size(), longPath.size());
    // For a single-line edit: the first character in view.
    const LRESULT firstShown = ::SendMessageW(path, EM_GETFIRSTVISIBLELINE, 0, 0);
    ASSERT_GT(firstShown, 0) << "the end of the path is not in view";

    g_textsSet.clear();
    g_countedWindow = hwnd_;
    HHOOK hook =
        ::SetWindowsHookExW(WH_CALLWNDPROC, RecordTextSets, nullptr, ::GetCurrentThreadId());
    Activate(WA_INACTIVE);
    Activate(WA_ACTIVE);
    EXPECT_EQ(g_textsSet, std::vector<int>{});
    EXPECT_EQ(::SendMessageW(path, EM_GETFIRSTVISIBLELINE, 0, 0), firstShown);

    files_.PutFile(longPath, RomImage(1, 2, 101), kTime1);
    Activate(WA_INACTIVE);
    ::UnhookWindowsHookEx(hook);
    EXPECT_EQ(g_textsSet, std::vector<int>{IDC_FILE_BUILD});
    EXPECT_EQ(ShownTexts(), (FileTexts{longPath, L"1.2", L"101", kTime1Text}));
    EXPECT_EQ(::SendMessageW(path, EM_GETFIRSTVISIBLELINE, 0, 0), firstShown);
}

// Cancel hides and destroys the window, which takes its activation: no load runs then, so
// neither a rewritten file is read nor a grown one refused while the program ends.
TEST_F(ImageFileWindowTest, NoLoadOnceClosingHasBegun) {
    const struct {
        const char* name;
        std::vector<std::uint8_t> fileAtClose;
    } cases[] = {{"rewritten", kSecondRom}, {"too large", RomImage(3, 1, 400, MAX_IMAGE_SIZE + 1)}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StartWithRom(kFirstRom, kTime1);
        ::SetActiveWindow(hwnd_);
        Pump();
        ASSERT_EQ(::GetActiveWindow(), hwnd_);
        files_.PutFile(kRomPath, c.fileAtClose, kTime2);

        g_activations = 0;
        g_countedWindow = hwnd_;
        HHOOK hook =
            ::SetWindowsHookExW(WH_CALLWNDPROC, CountActivations, nullptr, ::GetCurrentThreadId());
        ::SendMessageW(hwnd_, WM_COMMAND, IDCANCEL, 0);
        Pump();
        ::UnhookWindowsHookEx(hook);

        EXPECT_FALSE(::IsWindow(hwnd_));
        ASSERT_GT(g_activations, 0) << "closing changed no activation";
        EXPECT_TRUE(dlg_->m_image.image == nullptr) << "the file was loaded again";
        EXPECT_TRUE(boxes_.empty());
        CloseWindow();
        boxes_.clear();
    }
}

// Drives the system's open dialog: notes what it offers, then types the file name and
// opens it, or cancels.
struct OpenDialogDriver {
    std::wstring fileName;  // empty: cancel
    bool seen = false;
    HWND owner = nullptr;
    std::vector<std::wstring> fileTypes;
    bool readOnlyBoxVisible = true;
    int ticks = 0;
};
OpenDialogDriver* g_driver = nullptr;

void CALLBACK DriveOpenDialog(HWND, UINT, UINT_PTR, DWORD) {
    OpenDialogDriver& d = *g_driver;
    HWND box = FindThreadDialog(L"Open");
    if (box == nullptr)
        return;
    if (!d.seen) {
        d.seen = true;
        d.owner = ::GetWindow(box, GW_OWNER);
        HWND types = ::GetDlgItem(box, cmb1);
        for (int i = 0; i < ::SendMessageW(types, CB_GETCOUNT, 0, 0); ++i) {
            wchar_t text[128] = {};
            ::SendMessageW(types, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(text));
            d.fileTypes.push_back(text);
        }
        d.readOnlyBoxVisible = ::IsWindowVisible(::GetDlgItem(box, chx1)) != FALSE;
        if (!d.fileName.empty())
            ::SetDlgItemTextW(box, cmb13, d.fileName.c_str());
        ::PostMessageW(box, WM_COMMAND, d.fileName.empty() ? IDCANCEL : IDOK, 0);
    } else if (++d.ticks > 500) {
        ::PostMessageW(box, WM_COMMAND, IDCANCEL, 0);  // did not close: give up
    }
}

// The red time stays through reloads of the unchanged file until one of these clears it.
// Without a device a Burn or Verify does not start, yet the click clears the mark.
struct ClearingAction {
    const char* name;
    int button;
};

const ClearingAction kClearingActions[] = {
    {"Browse", IDC_BROWSE},
    {"Burn", IDC_BURN},
    {"Verify", IDC_VERIFY},
};

TEST_F(ImageFileWindowTest, TimeStaysRedUntilBrowseBurnOrVerify) {
    for (const ClearingAction& action : kClearingActions) {
        SCOPED_TRACE(action.name);
        StartWithRom(kFirstRom, kTime1);
        files_.PutFile(kRomPath, kSecondRom, kTime2);
        Activate(WA_INACTIVE);
        Activate(WA_ACTIVE);
        ExpectMarks(false, true);

        browseChoice_ = kRomPath;
        Click(action.button);
        ExpectMarks(false, false);
        Activate(WA_INACTIVE);
        ExpectMarks(false, false);
        EXPECT_EQ(WindowText(Item(IDC_STATUS)), L"Idle");
        EXPECT_EQ(ShownTexts(), (FileTexts{kRomPath, L"3.1", L"400", kTime2Text}));
        CloseWindow();
    }
}

// A newly chosen file never shows as changed on its first load, even when it differs from
// the one loaded before.
TEST_F(ImageFileWindowTest, FirstLoadAfterBrowseIsNeverMarked) {
    for (const wchar_t* chosen : {kRomPath, kOtherRomPath}) {
        SCOPED_TRACE(testing::Message() << "chosen " << testing::PrintToString(chosen));
        StartWithRom(kFirstRom, kTime1);
        files_.PutFile(chosen, kSecondRom, kTime2);
        Browse(chosen);
        EXPECT_EQ(ShownTexts(), (FileTexts{chosen, L"3.1", L"400", kTime2Text}));
        ExpectMarks(false, false);
        EXPECT_EQ(dlg_->m_image.lastFileTime, kTime2 + kZoneOffset);
        CloseWindow();
    }
}

TEST_F(ImageFileWindowTest, CancelledBrowseChangesNothing) {
    StartWithRom(kFirstRom, kTime1);
    files_.PutFile(kRomPath, kSecondRom, kTime2);
    Activate(WA_INACTIVE);
    ExpectMarks(false, true);
    files_.Remove(kSettingsPath);
    const SharedImage before = dlg_->m_image.image;

    Browse(std::nullopt);

    EXPECT_EQ(browses_.size(), 1u);
    EXPECT_EQ(ShownTexts(), (FileTexts{kRomPath, L"3.1", L"400", kTime2Text}));
    ExpectMarks(false, true);
    EXPECT_EQ(dlg_->m_image.image, before);
    EXPECT_EQ(dlg_->m_image.lastFileTime, kTime2 + kZoneOffset);
    EXPECT_EQ(files_.Find(kSettingsPath), nullptr);
}

TEST_F(ImageFileWindowTest, SystemOpenDialogOffersRomFilesAndGivesTheChosenPath) {
    wchar_t temp[MAX_PATH] = {};
    ASSERT_NE(::GetTempPathW(MAX_PATH, temp), 0u);
    const std::wstring path = std::wstring(temp) + L"tarvo browse test.rom";
    HANDLE file = ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    ::CloseHandle(file);
    files_.PutFile(path, kSecondRom, kTime2);
    StartWithRom(kFirstRom, kTime1);
    SetOpenFileHandler({});

    for (const std::wstring& typed : {std::wstring(), path}) {
        SCOPED_TRACE(typed.empty() ? "cancelled" : "opened");
        OpenDialogDriver driver;
        driver.fileName = typed;
        g_driver = &driver;
        const UINT_PTR timer = ::SetTimer(nullptr, 0, 10, DriveOpenDialog);
        Click(IDC_BROWSE);
        ::KillTimer(nullptr, timer);
        g_driver = nullptr;

        ASSERT_TRUE(driver.seen);
        EXPECT_LE(driver.ticks, 500);
        EXPECT_EQ(driver.owner, hwnd_);
        EXPECT_EQ(driver.fileTypes, std::vector<std::wstring>{L"ZEL rom file (.rom)"});
        EXPECT_FALSE(driver.readOnlyBoxVisible);
        if (typed.empty()) {
            EXPECT_EQ(ShownTexts(), (FileTexts{kRomPath, L"1.2", L"100", kTime1Text}));
        } else {
            EXPECT_EQ(ShownTexts(), (FileTexts{path, L"3.1", L"400", kTime2Text}));
        }
    }
    ::DeleteFileW(path.c_str());
}

}  // namespace
