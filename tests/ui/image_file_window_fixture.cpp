#include "image_file_window_fixture.h"

std::vector<std::uint8_t> RomImage(int major, int minor, int build, std::size_t size) {
    std::vector<std::uint8_t> image(size);
    for (std::size_t i = 0; i < size; ++i) {
        image[i] = static_cast<std::uint8_t>(i * 7 + major * 31 + minor * 17 + build);
    }
    if (size >= 16) {
        image[4] = static_cast<std::uint8_t>(minor);
        image[5] = static_cast<std::uint8_t>(major);
        image[10] = static_cast<std::uint8_t>(build & 0xFF);
        image[11] = static_cast<std::uint8_t>(build >> 8);
    }
    return image;
}

void ImageFileWindowTest::SetUp() {
    files_.currentDirectory = kStartDirectory;
    files_.zone.bias = -60;
    previousBoxHandler_ = SetMessageBoxHandler(
        [this](HWND owner, const std::wstring& text, const std::wstring& caption, UINT type) {
            boxes_.push_back({owner, text, caption, type});
            return IDOK;
        });
    previousOpenHandler_ =
        SetOpenFileHandler([this](HWND owner, const std::wstring& filter, std::wstring* path) {
            browses_.emplace_back(owner, filter);
            if (!browseChoice_)
                return false;
            *path = *browseChoice_;
            return true;
        });
}

void ImageFileWindowTest::TearDown() {
    CloseWindow();
    SetMessageBoxHandler(previousBoxHandler_);
    SetOpenFileHandler(previousOpenHandler_);
}

void ImageFileWindowTest::OpenWindow() {
    dlg_ = std::make_unique<FileWindowDlg>(backend_, files_);
    ASSERT_TRUE(dlg_->Create());
    hwnd_ = dlg_->m_hWnd;
    Pump();
}

void ImageFileWindowTest::StartWithRom(std::vector<std::uint8_t> image, std::uint64_t time) {
    files_.PutFile(kRomPath, std::move(image), time);
    ::SaveLastFile(files_, kSettingsPath, kRomPath);
    OpenWindow();
}

void ImageFileWindowTest::CloseWindow() {
    if (!dlg_)
        return;
    if (::IsWindow(hwnd_))
        ::SendMessageW(hwnd_, WM_COMMAND, IDCANCEL, 0);
    Pump();
    dlg_.reset();
    hwnd_ = nullptr;
}

void ImageFileWindowTest::AddDevice() {
    SimDeviceConfig config;
    config.path = L"\\\\?\\hid#sim#1";
    backend_.AddDevice(config);
}

void ImageFileWindowTest::Activate(WPARAM wParam) {
    ::SendMessageW(hwnd_, WM_ACTIVATE, wParam, 0);
    Pump();
}

void ImageFileWindowTest::Browse(std::optional<std::wstring> choice) {
    browseChoice_ = std::move(choice);
    Click(IDC_BROWSE);
}

void ImageFileWindowTest::Click(int id) {
    ::SendMessageW(hwnd_, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                   reinterpret_cast<LPARAM>(Item(id)));
    Pump();
}

FileTexts ImageFileWindowTest::ShownTexts() const {
    return {WindowText(Item(IDC_FILE_PATH)), WindowText(Item(IDC_FILE_REVISION)),
            WindowText(Item(IDC_FILE_BUILD)), WindowText(Item(IDC_FILE_TIME))};
}

void ImageFileWindowTest::ExpectMarks(bool pathRed, bool timeRed) {
    EXPECT_EQ(dlg_->m_editFilePath.m_bRed != FALSE, pathRed) << "path flag";
    EXPECT_EQ(dlg_->m_textFileTime.m_bRed != FALSE, timeRed) << "time flag";
    // What is on the screen: each flag change must have repainted its control.
    if (!WindowText(Item(IDC_FILE_PATH)).empty()) {
        EXPECT_EQ(RedPixels(Item(IDC_FILE_PATH)) > 0, pathRed) << "path drawn red";
    }
    if (!WindowText(Item(IDC_FILE_TIME)).empty()) {
        EXPECT_EQ(RedPixels(Item(IDC_FILE_TIME)) > 0, timeRed) << "time drawn red";
    }
}
