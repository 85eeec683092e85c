#include "stationui/socket_dlg.h"

#include <algorithm>
#include <cctype>

#include "device/usb_port.h"
#include "station_resource.h"
#include "stationui/shown_text.h"
#include "text/utf8.h"

namespace {

std::string Trimmed(const std::wstring& text) {
    const auto first = text.find_first_not_of(L" \t");
    if (first == std::wstring::npos)
        return std::string();
    return WideToUtf8(text.substr(first, text.find_last_not_of(L" \t") - first + 1));
}

bool SameName(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

}  // namespace

CSocketDlg::CSocketDlg(StationSocket socket, std::vector<StationSocket> others, CWnd* pParentWnd)
    : CDialog(IDD_STATION_SOCKET, pParentWnd),
      m_socket(std::move(socket)),
      m_others(std::move(others)) {}

BOOL CSocketDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    ::SendDlgItemMessageW(m_hWnd, IDC_SOCKET_NAME, EM_LIMITTEXT, kMaxSocketName * 2, 0);
    return TRUE;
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
        SetWindowTextIfChanged(::GetDlgItem(m_hWnd, IDC_SOCKET_ERROR), ShownText(problem));
        return;
    }
    m_socket = socket;
    EndDialog(IDOK);
}

std::string CSocketDlg::Problem(const StationSocket& socket) const {
    if (std::string problem = SocketNameProblem(socket.name); !problem.empty())
        return problem;
    if (!IsUsbPort(socket.port))
        return "'" + socket.port + "' is no USB port: bus-port.port..., as 1-2.1";
    for (const StationSocket& other : m_others) {
        if (SameName(other.name, socket.name))
            return "another socket is named " + other.name;
        if (other.port == socket.port)
            return "socket " + other.name + " is on port " + other.port + " already";
    }
    return std::string();
}
