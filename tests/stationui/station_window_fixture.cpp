/*
 * Gives window tests a throwaway station folder on disk, a real window over simulated devices read
 * from that folder, and a way to answer modal dialogs. A test fills the folder first, then opens
 * the window, sends it button clicks and pumps its messages until the state it waits for appears.
 * Results are read back from window texts and from the files written in the folder. Dialogs block
 * the call that opens them, so a thread timer acts on them from inside their own message loop,
 * sharing its progress through one global pointer.
 */
#include "station_window_fixture.h"

#include <chrono>
#include <fstream>
#include <random>
#include <sstream>
#include <system_error>
#include <thread>

#include "image/sha256.h"
#include "station/device_source.h"
#include "stationsim/sim_device_source.h"
#include "station_resource.h"
#include "ui_test_support.h"

StationFolder::StationFolder(const std::string& name) {
    root_ = std::filesystem::temp_directory_path() /
            std::filesystem::u8path(name + "-" + std::to_string(std::random_device{}()));
    // Creates the root as well, since Devices() lies directly under it.
    std::filesystem::create_directories(Devices());
}

StationFolder::~StationFolder() {
    // The error_code overload keeps the destructor from throwing when a file cannot be removed.
    std::error_code error;
    std::filesystem::remove_all(root_, error);
}

std::filesystem::path StationFolder::Path(const std::string& utf8Name) const {
    return root_ / std::filesystem::u8path(utf8Name);
}

std::string StationFolder::WriteImage(const std::string& name) {
    std::vector<std::uint8_t> image(32768, 0xFF);
    std::uint32_t seed = 517;
    // The fixed seed gives the same bytes and hash on every run. Bytes 0 to 15 and the last 64,
    // from 0x7FC0, keep 0xFF unless set below.
    for (std::size_t i = 16; i < 0x7FC0; ++i) {
        seed = seed * 1103515245u + 12345u;
        image[i] = static_cast<std::uint8_t>(seed >> 16);
    }
    image[4] = 2;  // revision 3.2
    image[5] = 3;
    // Low byte first: 517 is 0x0205, so byte 10 gets 5 and byte 11 gets 2.
    image[10] = 517 & 0xFF;  // build 517
    image[11] = 517 >> 8;
    std::ofstream(Path(name), std::ios::binary)
        .write(reinterpret_cast<const char*>(image.data()),
               static_cast<std::streamsize>(image.size()));
    return Sha256Hex(image.data(), image.size());
}

void StationFolder::Write(const std::string& name, const std::string& text) const {
    std::ofstream(Path(name), std::ios::binary) << text;
}

void StationFolder::AddDevice(const std::string& name, const std::string& config) const {
    const std::filesystem::path folder = Devices() / std::filesystem::u8path(name);
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "device.cfg", std::ios::binary) << config;
}

void StationFolder::Unplug(const std::string& name) const {
    // Moves the whole folder out of devices/, so Transcript() for this name returns an empty
    // string afterwards.
    std::filesystem::rename(Devices() / std::filesystem::u8path(name),
                            root_ / std::filesystem::u8path(name + ".unplugged"));
}

std::vector<nlohmann::json> StationFolder::Records(const std::string& name) const {
    std::ifstream in(Path(name), std::ios::binary);
    std::vector<nlohmann::json> records;
    std::string line;
    // A missing file ends the loop at once; a line that is not complete JSON makes parse throw.
    while (std::getline(in, line)) {
        if (!line.empty())
            records.push_back(nlohmann::json::parse(line));
    }
    return records;
}

std::string StationFolder::Transcript(const std::string& name) const {
    std::ifstream in(Devices() / std::filesystem::u8path(name) / "transcript.log",
                     std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void StationWindowTest::TearDown() {
    // The window goes first because it was built on a reference to the runner.
    wnd_.reset();
    runner_.reset();
    PumpMessages(nullptr);
}

void StationWindowTest::Open(const std::wstring& stationFile) {
    RunnerSetup setup;
    // Captured by value, so the factory stays valid after Open returns.
    const std::wstring devices = folder_.Devices().wstring();
    setup.devices = [devices](const std::wstring&, std::string* error) {
        return CreateSimDevices(devices, error);
    };
    setup.simulated = true;
    setup.unwrittenRecordsPath = folder_.Wide("unwritten.jsonl");
    runner_ = std::make_unique<StationRunner>(setup);
    StationWindowSetup window;
    window.stationPath = stationFile;
    window.lastStation = LastStationSetting(folder_.Wide("last-station.txt"));
    wnd_ = std::make_unique<CStationWnd>(*runner_, window);
    ASSERT_TRUE(wnd_->Create());
    hwnd_ = wnd_->m_hWnd;
    ::ShowWindow(hwnd_, SW_SHOWNA);
    PumpMessages(hwnd_);
}

void StationWindowTest::Click(int id) {
    ::SendMessageW(Item(id), BM_CLICK, 0, 0);
    PumpMessages(hwnd_);
}

// Tests done() before pumping, so a condition that already holds returns at once.
bool StationWindowTest::PumpUntil(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        PumpMessages(hwnd_);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

std::vector<std::wstring> StationWindowTest::Tiles() const {
    std::vector<std::wstring> tiles;
    // Tile ids must run without a gap: the first missing one ends the list.
    for (int id = IDC_TILE_FIRST; ::GetDlgItem(hwnd_, id) != nullptr; ++id)
        tiles.push_back(WindowTextOf(::GetDlgItem(hwnd_, id)));
    return tiles;
}

int StationWindowTest::TilesShowing(const std::wstring& word) const {
    int count = 0;
    for (const std::wstring& tile : Tiles()) {
        const std::vector<std::wstring> fields = TileFields(tile);
        // The whole field must match: "Burning" does not count a tile showing "Burning 45 %".
        count += fields.size() > 1 && fields[1] == word ? 1 : 0;
    }
    return count;
}

std::wstring StationWindowTest::Banner() const {
    HWND banner = Item(IDC_BANNER);
    return ::IsWindowVisible(banner) ? WindowTextOf(banner) : std::wstring();
}

std::vector<std::wstring> TileFields(const std::wstring& text) {
    std::vector<std::wstring> fields;
    std::wstring::size_type start = 0;
    for (;;) {
        const auto tab = text.find(L'\t', start);
        // "A1\tEmpty\t\t" gives four fields, the last two empty; an empty text gives one empty
        // field.
        fields.push_back(text.substr(start, tab == std::wstring::npos ? tab : tab - start));
        if (tab == std::wstring::npos)
            return fields;
        start = tab + 1;
    }
}

namespace {

struct ModalDrive {
    const std::vector<ModalStep>* steps = nullptr;
    std::size_t next = 0;
    HWND last = nullptr;
    int ticksSinceLast = 0;
};

// A timer callback takes no user data, so the drive in progress is reached through this pointer;
// it is null outside DriveModal, and drives cannot nest.
ModalDrive* g_drive = nullptr;

// At 10 ms a tick, this is at least five seconds.
constexpr int kForceAfterTicks = 500;

void CALLBACK OnDriveTimer(HWND, UINT, UINT_PTR, DWORD) {
    ModalDrive* drive = g_drive;
    if (drive == nullptr)
        return;
    if (drive->next < drive->steps->size()) {
        const ModalStep& step = (*drive->steps)[drive->next];
        if (HWND box = FindThreadDialog(step.caption)) {
            ++drive->next;  // first: the act may open the next dialog, which this timer serves
            drive->last = box;
            drive->ticksSinceLast = 0;
            step.act(box);
            return;
        }
    }
    // Reached only when no step was taken on this tick; counts against the dialog last acted on
    // while it still exists.
    if (drive->last != nullptr && ::IsWindow(drive->last) &&
        ++drive->ticksSinceLast > kForceAfterTicks)
        ::EndDialog(drive->last, IDCANCEL);
}

}  // namespace

bool DriveModal(const std::vector<ModalStep>& steps, const std::function<void()>& run) {
    ModalDrive drive;
    drive.steps = &steps;
    g_drive = &drive;
    // Without a window the system picks the timer's id, and KillTimer needs that returned value.
    const UINT_PTR timer = ::SetTimer(nullptr, 0, 10, OnDriveTimer);
    run();
    ::KillTimer(nullptr, timer);
    // drive is a local, and a timer message already queued can still arrive after KillTimer; the
    // callback then finds null and returns.
    g_drive = nullptr;
    return drive.next == steps.size();
}
