/*
 * Edits one socket and stores it only when it is usable. The fields are filled from m_socket, the
 * take button can put a plugged device's port in its field, and OK reads both fields into a fresh
 * socket and tests it against m_others. A problem goes to the error line and the dialog stays
 * open, so m_socket changes only on an accepted OK.
 */
#include "stationui/socket_dlg.h"

#include <algorithm>
#include <cctype>

#include "device/usb_port.h"
#include "station_resource.h"
#include "stationui/shown_text.h"
#include "text/utf8.h"

namespace {

// Cuts blanks and tabs only; a text of nothing else gives an empty string. In "  A1 " the first
// kept character is at 2 and the last at 3, so 3 - 2 + 1 = 2 characters are taken.
std::string Trimmed(const std::wstring& text) {
    const auto first = text.find_first_not_of(L" \t");
    if (first == std::wstring::npos)
        return std::string();
    return WideToUtf8(text.substr(first, text.find_last_not_of(L" \t") - first + 1));
}

// Compares byte by byte, ignoring case. The sizes are compared first because std::equal reads b as
// far as a goes. The casts matter: tolower is undefined for the negative values that a char of
// UTF-8 text can have.
bool SameName(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

std::string Joined(const std::vector<std::string>& items) {
    std::string text;
    for (const std::string& item : items)
        text += (text.empty() ? "" : ", ") + item;
    return text;
}

}  // namespace

// Windows numbers no USB buses: a port is named by its host controller, then the hub ports.
const wchar_t kPortHint[] =
    L"As Windows names it: the host controller, then the port on "
    L"each hub, as pci1400-2.3";

CSocketDlg::CSocketDlg(StationSocket socket, std::vector<StationSocket> others, CWnd* pParentWnd,
                       PluggedPortsLookup pluggedPorts)
    : CDialog(IDD_STATION_SOCKET, pParentWnd),
      m_socket(std::move(socket)),
      m_others(std::move(others)),
      m_pluggedPorts(std::move(pluggedPorts)) {}

BOOL CSocketDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    ::SendDlgItemMessageW(m_hWnd, IDC_SOCKET_NAME, EM_LIMITTEXT, kMaxSocketName * 2, 0);
    ::SetDlgItemTextW(m_hWnd, IDC_SOCKET_HINT, kPortHint);
    ::EnableWindow(::GetDlgItem(m_hWnd, IDC_SOCKET_TAKE), m_pluggedPorts != nullptr);
    return TRUE;
}

bool CSocketDlg::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
    if (message == WM_COMMAND && IsCommand(wParam) && LOWORD(wParam) == IDC_SOCKET_TAKE) {
        TakePluggedPort();
        *pResult = 0;
        return true;
    }
    return CDialog::OnWndMsg(message, wParam, lParam, pResult);
}

// The engineer plugs a device into the new socket and takes its port: nobody types one.
void CSocketDlg::TakePluggedPort() {
    std::vector<std::string> ports;
    std::string error;
    if (!m_pluggedPorts || !m_pluggedPorts(&ports, &error)) {
        ShowError(error);
        return;
    }
    // Ports of other sockets drop out; the port this socket has now stays a candidate.
    std::vector<std::string> free;
    for (const std::string& port : ports) {
        const bool taken =
            std::any_of(m_others.begin(), m_others.end(),
                        [&](const StationSocket& other) { return other.port == port; });
        if (!taken)
            free.push_back(port);
    }
    // Exactly one candidate must be left. With devices on pci1400-2.3 and pci1400-2.4 and another
    // socket on 2.3, 2.4 is taken; if no socket had either, the choice would be a guess, so both
    // are listed and the field stays as it is.
    if (free.size() != 1) {
        ShowError(free.empty() ? "No device of the station's product is plugged in on a port "
                                 "that no other socket has."
                               : "Several devices are plugged in on ports of no socket (" +
                                     Joined(free) + "): leave only this socket's device in.");
        return;
    }
    // Fills the field only: the port is still tested, and stored, at OK.
    SetWindowTextIfChanged(::GetDlgItem(m_hWnd, IDC_SOCKET_PORT), ShownText(free.front()));
    ShowError(std::string());
}

void CSocketDlg::ShowError(const std::string& text) {
    SetWindowTextIfChanged(::GetDlgItem(m_hWnd, IDC_SOCKET_ERROR), ShownText(text));
}

void CSocketDlg::DoDataExchange(CDataExchange* pDX) {
    DDX_Text(pDX, IDC_SOCKET_NAME, ShownText(m_socket.name));
    DDX_Text(pDX, IDC_SOCKET_PORT, ShownText(m_socket.port));
}

void CSocketDlg::OnOK() {
    StationSocket socket;
    socket.name = Trimmed(WindowTextOf(::GetDlgItem(m_hWnd, IDC_SOCKET_NAME)));
    socket.port = Trimmed(WindowTextOf(::GetDlgItem(m_hWnd, IDC_SOCKET_PORT)));
    const std::string problem = Problem(socket);
    if (!problem.empty()) {
        ShowError(problem);
        return;
    }
    m_socket = socket;
    EndDialog(IDOK);
}

// Tells the first problem found: the name's form, the port's form, then a clash with another
// socket. Names clash regardless of case, so "a1" is refused beside "A1"; ports must be equal
// exactly.
std::string CSocketDlg::Problem(const StationSocket& socket) const {
    if (std::string problem = SocketNameProblem(socket.name); !problem.empty())
        return problem;
    if (!IsUsbPort(socket.port))
        return "'" + socket.port + "' is no USB port: as pci1400-2.3, see the hint";
    for (const StationSocket& other : m_others) {
        if (SameName(other.name, socket.name))
            return "another socket is named " + other.name;
        if (other.port == socket.port)
            return "socket " + other.name + " is on port " + other.port + " already";
    }
    return std::string();
}
