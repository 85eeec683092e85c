// The engineer's settings: picking the image pins its SHA-256, Save As writes a station file
// the window then opens, a socket is taken only when it can be used, and while the station
// runs the settings can be looked at but not changed. The last station file opens again at
// the next start; a setting that is missing or garbled is passed over.

#include <windows.h>

#include <gmock/gmock.h>

#include <algorithm>
#include <cwctype>
#include <fstream>

#include "station/device_source.h"
#include "station/station_file.h"
#include "stationsim/sim_device_source.h"
#include "station_resource.h"
#include "station_window_fixture.h"
#include "stationui/socket_dlg.h"
#include "text/utf8.h"
#include "ui/framework/file_dialog.h"
#include "ui_test_support.h"

namespace {

using testing::ElementsAre;
using testing::HasSubstr;

// The system's file dialogs are replaced for the length of a test.
class FileDialogAnswers {
  public:
    // Each handler answers at once with the given path, as if the user had picked it. The setters
    // return the handler they replace, which is kept so that it can be put back.
    FileDialogAnswers(std::wstring open, std::wstring save) {
        previousOpen_ = SetOpenFileHandler([open](HWND, const std::wstring&, std::wstring* path) {
            *path = open;
            return true;
        });
        previousSave_ = SetSaveFileHandler(
            [save](HWND, const std::wstring&, const std::wstring&, bool, std::wstring* path) {
                *path = save;
                return true;
            });
    }
    // Runs also when a failed ASSERT leaves the test early, so one test's answers never reach the
    // next.
    ~FileDialogAnswers() {
        SetOpenFileHandler(previousOpen_);
        SetSaveFileHandler(previousSave_);
    }

  private:
    OpenFileHandler previousOpen_;
    SaveFileHandler previousSave_;
};

// Sent, not posted: the button's handler has run by the time this returns, so a caller can read
// the result on its next line.
void ClickIn(HWND box, int id) {
    ::SendMessageW(::GetDlgItem(box, id), BM_CLICK, 0, 0);
}

class SettingsTest : public StationWindowTest {};

TEST_F(SettingsTest, MakesANewStationFileThatPinsTheImageAndOpensIt) {
    const std::string sha = folder_.WriteImage("sample.rom");
    Open(L"");
    // Browse... is answered with the image and the save dialog with the new station file, both in
    // the same folder; that is why the image is later expected as a relative path.
    FileDialogAnswers answers(folder_.Wide("sample.rom"), folder_.Wide("new.tarvo"));
    std::wstring shownSha;
    // What is typed before Browse... stays: the engineer fills the fields in any order.
    const bool taken = DriveModal({{L"Station settings",
                                    [&](HWND box) {
                                        ::SetDlgItemTextW(box, IDC_SET_DEVICE, L"0a12:0001");
                                        ::SetDlgItemTextW(box, IDC_SET_RECORDS, L"records.jsonl");
                                        // The hash field is filled by this click, so it is read
                                        // only afterwards.
                                        ClickIn(box, IDC_SET_IMAGE_BROWSE);
                                        shownSha = WindowTextOf(::GetDlgItem(box, IDC_SET_SHA256));
                                        // Opens the Socket dialog, which the second step fills in
                                        // and closes; the socket has to be in the list before OK
                                        // saves the file.
                                        ClickIn(box, IDC_SET_SOCKET_ADD);
                                        // No station file is open yet, so OK has to ask for a path
                                        // and gets new.tarvo.
                                        ClickIn(box, IDOK);
                                    }},
                                   {L"Socket",
                                    [](HWND box) {
                                        ::SetDlgItemTextW(box, IDC_SOCKET_NAME, L"A1");
                                        ::SetDlgItemTextW(box, IDC_SOCKET_PORT, L"1-2.1");
                                        ClickIn(box, IDOK);
                                    }}},
                                  [&] { Click(IDC_SETTINGS); });
    ASSERT_TRUE(taken);
    EXPECT_EQ(WideToUtf8(shownSha), sha);

    StationFile saved;
    std::vector<std::string> errors;
    // Read back with the station's own reader, so the test checks what a station would understand
    // and not how the text is laid out.
    ASSERT_TRUE(ReadStationFile(PlatformFileSystem(), folder_.Wide("new.tarvo"), &saved, &errors))
        << testing::PrintToString(errors);
    EXPECT_EQ(saved.image, L"sample.rom") << "inside the station's folder: relative";
    EXPECT_EQ(saved.sha256, sha);
    EXPECT_EQ(ProductText(*saved.device), "0a12:0001");
    EXPECT_EQ(saved.records, L"records.jsonl");
    EXPECT_THAT(saved.sockets, ElementsAre(StationSocket{"A1", "1-2.1"}));

    // Nothing opened the new file explicitly after the dialog: the title, the tile and the Start
    // button show that the window went over to it by itself.
    EXPECT_THAT(WideToUtf8(WindowTextOf(hwnd_)), HasSubstr("new.tarvo"));
    EXPECT_EQ(Banner(), L"");
    EXPECT_THAT(Tiles(), ElementsAre(L"A1\tEmpty\t\t"));
    EXPECT_TRUE(::IsWindowEnabled(Item(IDC_START)));
}

TEST_F(SettingsTest, WhileTheStationRunsTheyCanBeLookedAtNotChanged) {
    folder_.WriteImage("sample.rom");
    folder_.Write("station.tarvo", "image = sample.rom\ndevice = 0a12:0001\n");
    folder_.AddDevice("d1", "port=1-1\nlatency_us=3000\n");
    Open(folder_.Wide("station.tarvo"));
    Click(IDC_START);
    ASSERT_TRUE(Running());
    // Both begin as the opposite of what is expected, so a step that never ran cannot pass for
    // disabled buttons.
    bool saveEnabled = true, browseEnabled = true;
    ASSERT_TRUE(DriveModal({{L"Station settings",
                             [&](HWND box) {
                                 saveEnabled = ::IsWindowEnabled(::GetDlgItem(box, IDOK));
                                 browseEnabled =
                                     ::IsWindowEnabled(::GetDlgItem(box, IDC_SET_IMAGE_BROWSE));
                                 // The click on Settings returns only when the dialog is closed,
                                 // so each step that looks at it must also end it.
                                 ClickIn(box, IDCANCEL);
                             }}},
                           [&] { Click(IDC_SETTINGS); }));
    EXPECT_FALSE(saveEnabled);
    EXPECT_FALSE(browseEnabled);
    Click(IDC_STOP);
    ASSERT_TRUE(PumpUntil([&] { return !Running(); }));
}

// File > Save As... writes the station file elsewhere with its paths made right for the new
// folder, and the window goes on with the new file.
TEST_F(SettingsTest, SaveAsWritesTheStationFileElsewhereAndOpensIt) {
    folder_.WriteImage("sample.rom");
    // The first line is a comment and must survive the rewriting as the file's header; the tag
    // must come through as well.
    folder_.Write("station.tarvo",
                  "# line 3\nimage = sample.rom\ndevice = 0a12:0001\n"
                  "tag line = L3\nsocket = A1 1-1\n");
    // The target folder has to exist before the station file is written into it.
    std::filesystem::create_directories(folder_.Path("copy"));
    Open(folder_.Wide("station.tarvo"));
    // Only the save dialog matters here, so the answer for opening is left empty.
    FileDialogAnswers answers(std::wstring(), folder_.Wide("copy/line.tarvo"));
    ::SendMessageW(hwnd_, WM_COMMAND, IDM_FILE_SAVE_AS, 0);
    // Lets the window handle what the command left in its queue before the title and the banner
    // are read.
    PumpMessages(hwnd_);

    StationFile saved;
    std::vector<std::string> errors;
    ASSERT_TRUE(
        ReadStationFile(PlatformFileSystem(), folder_.Wide("copy/line.tarvo"), &saved, &errors))
        << testing::PrintToString(errors);
    // The image lies one level above the new file's folder, so it is written as a full path; a
    // bare sample.rom would be looked for in copy.
    EXPECT_EQ(saved.image, folder_.Wide("sample.rom")) << "outside the new folder: whole";
    EXPECT_THAT(saved.header, ElementsAre("# line 3"));
    EXPECT_EQ(saved.tags, (RecordTags{{"line", "L3"}}));
    EXPECT_THAT(WideToUtf8(WindowTextOf(hwnd_)), HasSubstr("line.tarvo"));
    EXPECT_EQ(Banner(), L"");
    EXPECT_TRUE(::IsWindowEnabled(Item(IDC_START)));
}

// A station file the system's access rights keep this user from changing opens, runs, and
// shows its settings read-only, saying why: that is how a line keeps a station as it is.
TEST_F(SettingsTest, AStationFileThisUserMayNotChangeShowsItsSettingsReadOnly) {
    folder_.WriteImage("sample.rom");
    folder_.Write("station.tarvo", "image = sample.rom\ndevice = 0a12:0001\n");
    const std::wstring station = folder_.Wide("station.tarvo");
    // With this attribute Windows refuses to open the file for writing but still lets it be read,
    // so the station opens and Start is offered.
    ASSERT_TRUE(::SetFileAttributesW(station.c_str(), FILE_ATTRIBUTE_READONLY));
    Open(station);
    EXPECT_TRUE(::IsWindowEnabled(Item(IDC_START)));
    bool saveEnabled = true, saveAsEnabled = true, deviceReadOnly = false;
    std::string said;
    ASSERT_TRUE(DriveModal(
        {{L"Station settings",
          [&](HWND box) {
              saveEnabled = ::IsWindowEnabled(::GetDlgItem(box, IDOK));
              saveAsEnabled = ::IsWindowEnabled(::GetDlgItem(box, IDC_SET_SAVE_AS));
              // The style is checked, not whether the field is enabled: a read-only edit control
              // still takes the focus and lets its text be copied.
              deviceReadOnly = (::GetWindowLongW(::GetDlgItem(box, IDC_SET_DEVICE), GWL_STYLE) &
                                ES_READONLY) != 0;
              said = WideToUtf8(WindowTextOf(::GetDlgItem(box, IDC_SET_ERROR)));
              ClickIn(box, IDCANCEL);
          }}},
        [&] { Click(IDC_SETTINGS); }));
    ::SetFileAttributesW(station.c_str(), FILE_ATTRIBUTE_NORMAL);
    EXPECT_FALSE(saveEnabled);
    EXPECT_FALSE(saveAsEnabled);
    EXPECT_TRUE(deviceReadOnly);
    EXPECT_THAT(said, HasSubstr("This station file is read-only (the file is marked read-only)"));
}

// After a mistake the header says what the file names; the banner, what is wrong.
TEST_F(SettingsTest, AfterABadLineTheHeaderShowsWhatTheFileNames) {
    folder_.WriteImage("sample.rom");
    folder_.Write("station.tarvo",
                  "# line 3\nimage = sample.rom\ndevice = 0a12:0001\ncolour = red\n"
                  "mode = burn\n\nrecords = records.jsonl\n");
    Open(folder_.Wide("station.tarvo"));
    // The revision is nowhere in the station file, so the image itself must have been read in
    // spite of the bad line.
    EXPECT_THAT(WideToUtf8(WindowTextOf(Item(IDC_IMAGE_TEXT))),
                testing::AllOf(HasSubstr("Image: sample.rom"), HasSubstr("revision 3.2")));
    EXPECT_THAT(WideToUtf8(WindowTextOf(Item(IDC_RECORDS_TEXT))), HasSubstr("records.jsonl"));
    EXPECT_THAT(WideToUtf8(Banner()), HasSubstr("line 4: unknown key 'colour'"));
    EXPECT_FALSE(::IsWindowEnabled(Item(IDC_START)));
}

// The mnemonic letters of a dialog's controls, lower-case, in the order of the controls.
std::vector<wchar_t> Mnemonics(HWND box) {
    std::vector<wchar_t> letters;
    // Walks the direct children in their window order, which for a dialog is the order its
    // controls were created in.
    for (HWND child = ::GetWindow(box, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT)) {
        const std::wstring text = WindowTextOf(child);
        // The bound keeps text[i + 1] inside the string, so a lone "&" at the end gives no letter.
        // In "A && &B" the pair at 2 and 3 is skipped, and the "&" at 5 gives 'b'.
        for (std::size_t i = 0; i + 1 < text.size(); ++i) {
            if (text[i] == L'&' && text[i + 1] != L'&') {
                letters.push_back(static_cast<wchar_t>(::towlower(text[i + 1])));
                // One letter for each control: the first one marked.
                break;
            }
            if (text[i] == L'&')
                ++i;  // "&&" is an ampersand
        }
    }
    return letters;
}

TEST_F(SettingsTest, TheEngineerReachesEveryFieldFromTheKeyboard) {
    folder_.WriteImage("sample.rom");
    folder_.Write("station.tarvo", "image = sample.rom\ndevice = 0a12:0001\n");
    Open(folder_.Wide("station.tarvo"));
    std::vector<wchar_t> letters;
    std::vector<int> tabOrder;
    int focusAfterAltD = 0;
    bool openAfterEscape = false;
    // Three steps for the same dialog, because input posted in one step is handled by the dialog's
    // message loop only after that step has returned; the next step sees its effect. The last step
    // runs only if Esc did not close the dialog, so the result of DriveModal is not asserted.
    DriveModal({{L"Station settings",
                 [&](HWND box) {
                     letters = Mnemonics(box);
                     // Without a starting control this gives the first one that Tab reaches.
                     HWND first = ::GetNextDlgTabItem(box, nullptr, FALSE);
                     // The tab order is a ring, so the walk ends when it is back at the first
                     // control. The limit of 40 ends it too if the ring never leads back there.
                     for (HWND item = first; item != nullptr && tabOrder.size() < 40;) {
                         tabOrder.push_back(::GetDlgCtrlID(item));
                         item = ::GetNextDlgTabItem(box, item, FALSE);
                         if (item == first)
                             break;
                     }
                     ::SetFocus(::GetDlgItem(box, IDC_SET_RECORDS));
                     ::PostMessageW(::GetFocus(), WM_SYSCHAR, L'd', 1 | (1 << 29));
                 }},
                {L"Station settings",
                 [&](HWND) {
                     // The posted WM_SYSCHAR has bit 29 set, which means Alt is held; the dialog
                     // has by now taken it as a mnemonic and moved the focus.
                     focusAfterAltD = ::GetDlgCtrlID(::GetFocus());
                     // Posted so that it passes through the dialog's message loop, where Esc
                     // becomes Cancel; a key sent straight to the control would bypass that.
                     PostKey(::GetFocus(), VK_ESCAPE);
                 }},
                {L"Station settings",
                 [&](HWND box) {
                     // Reached only when Esc failed. The dialog is then cancelled by its button,
                     // so the test fails on the check below and does not hang.
                     openAfterEscape = true;
                     ClickIn(box, IDCANCEL);
                 }}},
               [&] { Click(IDC_SETTINGS); });

    // Sorting brings equal letters side by side, which is all adjacent_find can see. The copy
    // leaves the first list in control order for the failure message.
    std::vector<wchar_t> sorted = letters;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end())
        << "a mnemonic letter is used twice: "
        << WideToUtf8(std::wstring(letters.begin(), letters.end()));
    for (int id : {IDC_SET_IMAGE_BROWSE, IDC_SET_DEVICE, IDC_SET_MODE, IDC_SET_RECORDS,
                   IDC_SET_RECORDS_BROWSE, IDC_SET_SOCKETS, IDC_SET_SOCKET_ADD, IDOK,
                   IDC_SET_SAVE_AS, IDCANCEL})
        EXPECT_NE(std::find(tabOrder.begin(), tabOrder.end(), id), tabOrder.end())
            << "control " << id << " is not reached with Tab";
    EXPECT_EQ(focusAfterAltD, IDC_SET_DEVICE) << "Alt+D goes to the device field";
    EXPECT_FALSE(openAfterEscape) << "Esc closes the settings";
}

TEST(SocketDialog, TakesOnlyANameAndPortThatCanBeUsed) {
    // Blanks around a name or port are dropped, a blank inside a name is refused. ABCDEFGHIJKLM
    // has 13 letters, one over the limit. Names are compared without regard to case, so a1 clashes
    // with A1.
    const struct {
        const wchar_t* name;
        const wchar_t* port;
        const char* error;  // empty: taken
    } cases[] = {
        {L"A2", L"1-2.2", ""},
        {L" A2 ", L" 1-2.2 ", ""},
        {L"", L"1-2.2", "needs a name"},
        {L"A 2", L"1-2.2", "holds a blank"},
        {L"ABCDEFGHIJKLM", L"1-2.2", "longer than 12"},
        {L"A2", L"1-2.x", "is no USB port"},
        {L"a1", L"1-2.2", "another socket is named A1"},
        {L"A2", L"1-2.1", "socket A1 is on port 1-2.1 already"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        // Starts from an empty socket, next to an existing A1 on port 1-2.1; the last two rows
        // clash with its name and its port.
        CSocketDlg dlg(StationSocket(), {{"A1", "1-2.1"}}, nullptr);
        ASSERT_TRUE(dlg.Create());
        HWND box = dlg.m_hWnd;
        ::SetDlgItemTextW(box, IDC_SOCKET_NAME, c.name);
        ::SetDlgItemTextW(box, IDC_SOCKET_PORT, c.port);
        ::SendMessageW(box, WM_COMMAND, IDOK, 0);
        // A socket that is taken closes the window, but the dialog object lives on and still holds
        // the trimmed values; both accepted rows must give the same socket.
        if (*c.error == '\0') {
            EXPECT_FALSE(::IsWindow(box));
            EXPECT_EQ(dlg.Socket(), (StationSocket{"A2", "1-2.2"}));
        } else {
            // A refusal leaves the dialog open with the reason in it, so the entry can be
            // corrected.
            ASSERT_TRUE(::IsWindow(box));
            EXPECT_THAT(WideToUtf8(WindowTextOf(::GetDlgItem(box, IDC_SOCKET_ERROR))),
                        HasSubstr(c.error));
        }
    }
}

// The engineer plugs a device into the new socket and takes its port from it.
TEST(SocketDialog, TakesThePortOfTheOnePluggedDeviceNoOtherSocketHas) {
    // Port 1-2.1 belongs to A1 and never counts. One other port left over is taken; with none left
    // or with two, nothing is chosen and the message says why, naming the ports when there are
    // several.
    const struct {
        std::vector<std::string> plugged;
        const char* port;   // taken; empty: none
        const char* error;  // said; empty: none
    } cases[] = {
        {{"1-2.1", "pci1400-2.7"}, "pci1400-2.7", ""},
        {{"1-2.1"}, "", "No device of the station's product is plugged in"},
        {{"1-2.1", "1-2.2", "1-2.3"},
         "",
         "Several devices are plugged in on ports of no socket "
         "(1-2.2, 1-2.3)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.plugged));
        // The last argument stands in for the search for plugged devices: it hands over the row's
        // ports.
        CSocketDlg dlg(StationSocket(), {{"A1", "1-2.1"}}, nullptr,
                       [&](std::vector<std::string>* ports, std::string*) {
                           *ports = c.plugged;
                           // True means the search itself worked, even when it found no port that
                           // can be used.
                           return true;
                       });
        ASSERT_TRUE(dlg.Create());
        HWND box = dlg.m_hWnd;
        EXPECT_THAT(WideToUtf8(WindowTextOf(::GetDlgItem(box, IDC_SOCKET_HINT))),
                    HasSubstr("pci1400-2.3"));
        ClickIn(box, IDC_SOCKET_TAKE);
        // Where no single port is left, the field must stay empty and not hold a guess.
        EXPECT_EQ(WideToUtf8(WindowTextOf(::GetDlgItem(box, IDC_SOCKET_PORT))), c.port);
        EXPECT_THAT(WideToUtf8(WindowTextOf(::GetDlgItem(box, IDC_SOCKET_ERROR))),
                    HasSubstr(c.error));
        ::DestroyWindow(box);
    }
}

// The ports come from the devices the station itself would burn, without touching them.
TEST(PluggedPorts, AreThoseOfTheProductsDevicesPluggedInNow) {
    // These tests use no fixture, so the folder is made here and lasts until the test ends.
    StationFolder folder;
    folder.AddDevice("d1", "port=1-3\n");
    folder.AddDevice("d2", "port=1-4.2\n");
    // Its vendor id is not the 0x0a12 asked for below, so port 1-5 must be missing from the
    // result.
    folder.AddDevice("other", "port=1-5\nvid=1234\n");
    RunnerSetup setup;
    const std::wstring devices = folder.Devices().wstring();
    // The runner gets its devices through this factory, here from the simulated ones in the
    // folder. The path is captured by value, so the factory does not depend on the local variable.
    setup.devices = [devices](const std::wstring&, std::string* error) {
        return CreateSimDevices(devices, error);
    };
    StationRunner runner(setup);
    std::vector<std::string> ports;
    std::string error;
    // Called without any run being started, as the settings do while the station is stopped.
    ASSERT_TRUE(runner.PluggedPorts(StationFile(), folder.Wide("station.tarvo"),
                                    StationProduct{0x0a12, 0x0001}, &ports, &error))
        << error;
    // The order in which the devices are found is not part of the promise.
    EXPECT_THAT(ports, testing::UnorderedElementsAre("1-3", "1-4.2"));
    EXPECT_EQ(folder.Transcript("d1"), "");
}

class LastStationTest : public StationWindowTest {};

TEST_F(LastStationTest, TheStationFileOpenedLastOpensAgain) {
    folder_.WriteImage("sample.rom");
    folder_.Write("station.tarvo", "image = sample.rom\ndevice = 0a12:0001\n");
    Open(folder_.Wide("station.tarvo"));
    // With the window and the runner both gone, neither can carry the path over to the next Open.
    wnd_.reset();
    runner_.reset();
    // An empty path is what makes the window look for the file it had last.
    Open(L"");
    EXPECT_THAT(WideToUtf8(WindowTextOf(hwnd_)), HasSubstr("station.tarvo"));
    EXPECT_EQ(Banner(), L"");
}

TEST_F(LastStationTest, AMissingOrGarbledSettingIsPassedOver) {
    // Among the rows are a relative path, two paths on two lines and a text of 200000 characters;
    // each must leave the window as if nothing had been remembered.
    const std::string garbled[] = {"", "\xFF\xFE\x00\x00", "relative\\station.tarvo",
                                   "C:\\a.tarvo\r\nC:\\b.tarvo", std::string(200000, 'C')};
    for (const std::string& setting : garbled) {
        // Cut to 20 characters, or the longest row would flood the failure output.
        SCOPED_TRACE(setting.substr(0, 20));
        // Takes the place of what the window would have saved, and must be there before Open reads
        // it.
        folder_.Write("last-station.txt", setting);
        Open(L"");
        EXPECT_THAT(WideToUtf8(Banner()), HasSubstr("No station file"));
        wnd_.reset();
        runner_.reset();
    }
}

// Mended outside the window (the image put back): Start is offered without a restart.
TEST_F(LastStationTest, StartIsOfferedOnceTheSettingsAreMended) {
    // The image is left out on purpose: the station file is in order, but Start cannot be offered.
    folder_.Write("station.tarvo", "image = sample.rom\ndevice = 0a12:0001\n");
    Open(folder_.Wide("station.tarvo"));
    EXPECT_FALSE(::IsWindowEnabled(Item(IDC_START)));
    EXPECT_THAT(WideToUtf8(Banner()), HasSubstr("sample.rom"));
    // Only the image appears and the station file is not touched, so the window has to look at
    // more than the station file's own changes.
    folder_.WriteImage("sample.rom");
    ASSERT_TRUE(PumpUntil([&] { return ::IsWindowEnabled(Item(IDC_START)) != FALSE; }));
    EXPECT_EQ(Banner(), L"");
}

}  // namespace
