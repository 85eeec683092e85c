#include "stationui/settings_dlg.h"

#include <commctrl.h>

#include <vector>

#include "system/file_system.h"
#include "image/image_file.h"
#include "image/sha256.h"
#include "station_resource.h"
#include "stationui/shown_text.h"
#include "stationui/socket_dlg.h"
#include "system/fs_path.h"
#include "system/whole_file.h"
#include "text/utf8.h"
#include "ui/framework/file_dialog.h"

namespace {

const wchar_t kImageFilter[] = L"ROM images (*.rom;*.bin)|*.rom;*.bin|All files (*.*)|*.*||";
const wchar_t kRecordsFilter[] = L"Records (*.jsonl)|*.jsonl|All files (*.*)|*.*||";
const wchar_t kStationFilter[] = L"Station files (*.tarvo)|*.tarvo||";
const wchar_t* const kModeNames[] = {L"Burn and verify", L"Burn only", L"Verify only"};
const StationMode kModes[] = {StationMode::kBurnVerify, StationMode::kBurn, StationMode::kVerify};
const char kNewFileHeader[] = "# Tarvo station file: the settings of one station";

std::wstring Trimmed(const std::wstring& text) {
    const auto first = text.find_first_not_of(L" \t");
    if (first == std::wstring::npos)
        return std::wstring();
    return text.substr(first, text.find_last_not_of(L" \t") - first + 1);
}

// The bytes of an image file the station can burn; false with *error when it cannot.
bool ReadImageBytes(const std::wstring& path, std::vector<std::uint8_t>* bytes,
                    std::string* error) {
    std::unique_ptr<ReadableFile> file = PlatformFileSystem().OpenForSharedReading(path);
    std::uint64_t size = 0;
    if (!file || !file->Size(&size)) {
        *error = "the image cannot be opened";
        return false;
    }
    if (size == 0 || size > MAX_IMAGE_SIZE) {
        *error = "the image has " + std::to_string(size) + " bytes; an image has 1 to " +
                 std::to_string(MAX_IMAGE_SIZE);
        return false;
    }
    bytes->resize(static_cast<std::size_t>(size));
    if (!file->Read(bytes->data(), bytes->size())) {
        *error = "the image cannot be read";
        return false;
    }
    return true;
}

// The tags are kept in the station file as the engineer wrote them; a save keeps them.
std::wstring TagsText(const StationFile& station) {
    std::wstring text;
    for (const auto& [key, value] : station.tags)
        text += (text.empty() ? L"" : L",  ") + ShownText(key) + L" = " + ShownText(value);
    for (const std::string& key : station.asks)
        text += (text.empty() ? L"" : L",  ") + ShownText(key) + L" (asked at Start)";
    return text.empty() ? L"(none: the station file's 'tag KEY = VALUE' and 'ask = KEY' lines)"
                        : text;
}

}  // namespace

CSettingsDlg::CSettingsDlg(StationFile station, std::filesystem::path stationPath,
                           std::string readOnlyReason, CWnd* pParentWnd,
                           ProductPortsLookup pluggedPorts)
    : CDialog(IDD_STATION_SETTINGS, pParentWnd),
      m_station(std::move(station)),
      m_stationPath(std::move(stationPath)),
      m_strReadOnlyReason(std::move(readOnlyReason)),
      m_bReadOnly(!m_strReadOnlyReason.empty()),
      m_pluggedPorts(std::move(pluggedPorts)) {
    if (m_stationPath.empty() && m_station.header.empty()) {
        m_station.header.push_back(kNewFileHeader);
        m_station.crlf = true;
    }
}

BOOL CSettingsDlg::OnInitDialog() {
    HWND sockets = ::GetDlgItem(m_hWnd, IDC_SET_SOCKETS);
    ListView_SetExtendedListViewStyle(sockets, LVS_EX_FULLROWSELECT);
    RECT rect;
    ::GetClientRect(sockets, &rect);
    LVCOLUMNW column = {};
    column.mask = LVCF_TEXT | LVCF_WIDTH;
    column.cx = (rect.right - ::GetSystemMetrics(SM_CXVSCROLL)) / 2;
    column.pszText = const_cast<wchar_t*>(L"Name");
    ListView_InsertColumn(sockets, 0, &column);
    column.pszText = const_cast<wchar_t*>(L"USB port");
    ListView_InsertColumn(sockets, 1, &column);
    HWND mode = ::GetDlgItem(m_hWnd, IDC_SET_MODE);
    for (const wchar_t* name : kModeNames)
        ::SendMessageW(mode, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name));
    for (int i = 0; i < 3; ++i) {
        if (kModes[i] == m_station.mode)
            ::SendMessageW(mode, CB_SETCURSEL, static_cast<WPARAM>(i), 0);
    }
    CDialog::OnInitDialog();
    ShowSockets(0);
    if (m_bReadOnly)
        MakeReadOnly();
    return TRUE;
}

void CSettingsDlg::DoDataExchange(CDataExchange* pDX) {
    DDX_Text(
        pDX, IDC_SET_PATH,
        m_stationPath.empty() ? std::wstring(L"(new, not saved yet)") : m_stationPath.wstring());
    DDX_Text(pDX, IDC_SET_IMAGE, m_station.image.wstring());
    DDX_Text(pDX, IDC_SET_SHA256,
             m_station.sha256.empty() ? L"(not pinned: Browse... pins it)"
                                      : ShownText(m_station.sha256));
    DDX_Text(pDX, IDC_SET_DEVICE,
             m_station.device ? ShownText(ProductText(*m_station.device)) : std::wstring());
    DDX_Text(pDX, IDC_SET_RECORDS, m_station.records.wstring());
    DDX_Text(pDX, IDC_SET_TAGS, TagsText(m_station));
}

bool CSettingsDlg::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
    if (message == WM_COMMAND && IsCommand(wParam) && !m_bReadOnly) {
        switch (LOWORD(wParam)) {
            case IDC_SET_IMAGE_BROWSE:
                OnBrowseImage();
                return true;
            case IDC_SET_RECORDS_BROWSE:
                OnBrowseRecords();
                return true;
            case IDC_SET_SAVE_AS:
                OnSaveAs();
                return true;
            case IDC_SET_SOCKET_ADD:
                OnAddSocket();
                return true;
            case IDC_SET_SOCKET_EDIT:
                OnEditSocket();
                return true;
            case IDC_SET_SOCKET_REMOVE:
                OnRemoveSocket();
                return true;
        }
    }
    if (message == WM_NOTIFY && !m_bReadOnly) {
        const auto* header = reinterpret_cast<const NMHDR*>(lParam);
        if (header->idFrom == IDC_SET_SOCKETS && header->code == NM_DBLCLK) {
            OnEditSocket();
            *pResult = 0;
            return true;
        }
        if (header->idFrom == IDC_SET_SOCKETS && header->code == LVN_KEYDOWN &&
            reinterpret_cast<const NMLVKEYDOWN*>(lParam)->wVKey == VK_DELETE) {
            OnRemoveSocket();
            *pResult = 0;
            return true;
        }
    }
    return CDialog::OnWndMsg(message, wParam, lParam, pResult);
}

void CSettingsDlg::OnOK() {
    if (m_bReadOnly) {
        EndDialog(IDCANCEL);
        return;
    }
    if (m_stationPath.empty())
        OnSaveAs();
    else if (TakeFields() && Save(m_stationPath))
        EndDialog(IDOK);
}

// Picking the image pins it: the station refuses any other bytes under that name later.
void CSettingsDlg::OnBrowseImage() {
    std::wstring path;
    if (!ShowOpenFileDialog(m_hWnd, kImageFilter, &path))
        return;
    std::vector<std::uint8_t> bytes;
    std::string error;
    if (!ReadImageBytes(path, &bytes, &error)) {
        ShowError(WideToUtf8(path) + ": " + error);
        return;
    }
    m_station.image = m_stationPath.empty() ? std::filesystem::path(path)
                                            : StationRelativePath(m_stationPath, path);
    m_station.sha256 = Sha256Hex(bytes.data(), bytes.size());
    ShowError(std::string());
    // Only the image's own fields: what was typed into the others stays until OK or Cancel.
    SetWindowTextIfChanged(::GetDlgItem(m_hWnd, IDC_SET_IMAGE), m_station.image.wstring());
    SetWindowTextIfChanged(::GetDlgItem(m_hWnd, IDC_SET_SHA256), ShownText(m_station.sha256));
}

void CSettingsDlg::OnBrowseRecords() {
    std::wstring path = Trimmed(WindowTextOf(::GetDlgItem(m_hWnd, IDC_SET_RECORDS)));
    if (!path.empty() && !m_stationPath.empty())
        path = ResolveStationPath(m_stationPath, path).wstring();
    // Records are appended to: choosing a file that exists is what a line does, no question.
    if (!ShowSaveFileDialog(m_hWnd, kRecordsFilter, L"jsonl", false, &path))
        return;
    m_station.records = m_stationPath.empty() ? std::filesystem::path(path)
                                              : StationRelativePath(m_stationPath, path);
    SetWindowTextIfChanged(::GetDlgItem(m_hWnd, IDC_SET_RECORDS), m_station.records.wstring());
}

void CSettingsDlg::OnSaveAs() {
    if (!TakeFields())
        return;
    std::wstring path = m_stationPath.wstring();
    if (!ShowSaveFileDialog(m_hWnd, kStationFilter, L"tarvo", true, &path))
        return;
    RebaseStationPaths(&m_station,
                       m_stationPath.empty() ? std::filesystem::path(path) : m_stationPath, path);
    if (Save(path))
        EndDialog(IDOK);
}

void CSettingsDlg::OnAddSocket() {
    CSocketDlg dlg(StationSocket(), m_station.sockets, this, PortsOfTypedProduct());
    if (dlg.DoModal() != IDOK)
        return;
    m_station.sockets.push_back(dlg.Socket());
    ShowSockets(static_cast<int>(m_station.sockets.size()) - 1);
}

void CSettingsDlg::OnEditSocket() {
    const int selected = SelectedSocket();
    if (selected < 0)
        return;
    std::vector<StationSocket> others = m_station.sockets;
    others.erase(others.begin() + selected);
    CSocketDlg dlg(m_station.sockets[static_cast<std::size_t>(selected)], others, this,
                   PortsOfTypedProduct());
    if (dlg.DoModal() != IDOK)
        return;
    m_station.sockets[static_cast<std::size_t>(selected)] = dlg.Socket();
    ShowSockets(selected);
}

PluggedPortsLookup CSettingsDlg::PortsOfTypedProduct() {
    if (!m_pluggedPorts)
        return nullptr;
    const std::string device =
        WideToUtf8(Trimmed(WindowTextOf(::GetDlgItem(m_hWnd, IDC_SET_DEVICE))));
    return [lookup = m_pluggedPorts, device](std::vector<std::string>* ports, std::string* error) {
        StationProduct product;
        if (!ParseProduct(device, &product)) {
            *error =
                "Name the device (VID:PID) in the settings first: only its devices are "
                "looked for.";
            return false;
        }
        return lookup(product, ports, error);
    };
}

void CSettingsDlg::OnRemoveSocket() {
    const int selected = SelectedSocket();
    if (selected < 0)
        return;
    m_station.sockets.erase(m_station.sockets.begin() + selected);
    ShowSockets(std::min(selected, static_cast<int>(m_station.sockets.size()) - 1));
}

void CSettingsDlg::ShowSockets(int selected) {
    HWND list = ::GetDlgItem(m_hWnd, IDC_SET_SOCKETS);
    ListView_DeleteAllItems(list);
    for (std::size_t i = 0; i < m_station.sockets.size(); ++i) {
        std::wstring name = ShownText(m_station.sockets[i].name);
        std::wstring port = ShownText(m_station.sockets[i].port);
        LVITEMW item = {};
        item.mask = LVIF_TEXT;
        item.iItem = static_cast<int>(i);
        item.pszText = &name[0];
        ListView_InsertItem(list, &item);
        ListView_SetItemText(list, static_cast<int>(i), 1, &port[0]);
    }
    if (selected >= 0 && selected < static_cast<int>(m_station.sockets.size())) {
        ListView_SetItemState(list, selected, LVIS_SELECTED | LVIS_FOCUSED,
                              LVIS_SELECTED | LVIS_FOCUSED);
        ListView_EnsureVisible(list, selected, FALSE);
    }
}

int CSettingsDlg::SelectedSocket() const {
    return static_cast<int>(
        ListView_GetNextItem(::GetDlgItem(m_hWnd, IDC_SET_SOCKETS), -1, LVNI_SELECTED));
}

void CSettingsDlg::MakeReadOnly() {
    for (int id : {IDC_SET_DEVICE, IDC_SET_RECORDS})
        ::SendDlgItemMessageW(m_hWnd, id, EM_SETREADONLY, TRUE, 0);
    for (int id : {IDC_SET_IMAGE_BROWSE, IDC_SET_RECORDS_BROWSE, IDC_SET_SOCKET_ADD,
                   IDC_SET_SOCKET_EDIT, IDC_SET_SOCKET_REMOVE, IDC_SET_SAVE_AS, IDC_SET_MODE, IDOK})
        ::EnableWindow(::GetDlgItem(m_hWnd, id), FALSE);
    ::SetDlgItemTextW(m_hWnd, IDCANCEL, L"Close");
    ::SendMessageW(m_hWnd, DM_SETDEFID, IDCANCEL, 0);
    ShowError(m_strReadOnlyReason);
}

bool CSettingsDlg::TakeFields() {
    const std::wstring device = Trimmed(WindowTextOf(::GetDlgItem(m_hWnd, IDC_SET_DEVICE)));
    StationProduct product;
    if (!device.empty() && !ParseProduct(WideToUtf8(device), &product)) {
        ShowError("The device must be VID:PID in hex, as 0a12:0001.");
        ::SetFocus(::GetDlgItem(m_hWnd, IDC_SET_DEVICE));
        return false;
    }
    if (m_station.image.empty()) {
        ShowError("Choose the image with Browse...");
        ::SetFocus(::GetDlgItem(m_hWnd, IDC_SET_IMAGE_BROWSE));
        return false;
    }
    m_station.device = device.empty() ? std::nullopt : std::optional<StationProduct>(product);
    const LRESULT mode = ::SendDlgItemMessageW(m_hWnd, IDC_SET_MODE, CB_GETCURSEL, 0, 0);
    if (mode >= 0 && mode < 3)
        m_station.mode = kModes[mode];
    m_station.records =
        std::filesystem::path(Trimmed(WindowTextOf(::GetDlgItem(m_hWnd, IDC_SET_RECORDS))));
    return true;
}

bool CSettingsDlg::Save(const std::filesystem::path& path) {
    const std::string text = StationFileText(m_station);
    std::string error;
    if (SaveWholeFile(WideText(path), std::vector<std::uint8_t>(text.begin(), text.end()), true,
                      &error) != SaveOutcome::kSaved) {
        ShowError(PathText(path) + " cannot be saved: " + error);
        return false;
    }
    m_savedPath = path;
    return true;
}

void CSettingsDlg::ShowError(const std::string& text) {
    SetWindowTextIfChanged(::GetDlgItem(m_hWnd, IDC_SET_ERROR), ShownText(text));
}
