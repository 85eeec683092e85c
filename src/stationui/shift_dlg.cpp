#include "stationui/shift_dlg.h"

#include "station/record_tag.h"
#include "station_resource.h"
#include "stationui/shown_text.h"
#include "text/utf8.h"

namespace {

std::wstring Trimmed(const std::wstring& text) {
    const auto first = text.find_first_not_of(L" \t\r\n");
    if (first == std::wstring::npos)
        return std::wstring();
    return text.substr(first, text.find_last_not_of(L" \t\r\n") - first + 1);
}

}  // namespace

CShiftDlg::CShiftDlg(std::string key, int place, int count, CWnd* pParentWnd)
    : CDialog(IDD_STATION_ASK, pParentWnd),
      m_strKey(std::move(key)),
      m_nPlace(place),
      m_nCount(count) {}

BOOL CShiftDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    std::wstring prompt = L"Scan or type the " + ShownText(m_strKey) + L", then press Enter.";
    if (m_nCount > 1)
        prompt += L" (" + std::to_wstring(m_nPlace) + L" of " + std::to_wstring(m_nCount) + L")";
    ::SetDlgItemTextW(m_hWnd, IDC_ASK_PROMPT, prompt.c_str());
    ::SetDlgItemTextW(m_hWnd, IDC_ASK_KEY, (ShownText(m_strKey) + L":").c_str());
    HWND value = ::GetDlgItem(m_hWnd, IDC_ASK_VALUE);
    // A value in UTF-16 is at most as many units as its UTF-8 has bytes.
    ::SendMessageW(value, EM_LIMITTEXT, kLongestTagValue, 0);
    ::SetFocus(value);
    return FALSE;
}

void CShiftDlg::OnOK() {
    const std::string value =
        WideToUtf8(Trimmed(WindowTextOf(::GetDlgItem(m_hWnd, IDC_ASK_VALUE))));
    std::wstring problem;
    switch (TagProblemOf(RecordTags(), m_strKey, value)) {
        case TagProblem::kNone:
            m_strValue = value;
            EndDialog(IDOK);
            return;
        case TagProblem::kTooLong:
            problem = L"At most " + std::to_wstring(kLongestTagValue) +
                      L" bytes: every record "
                      L"carries it.";
            break;
        default:
            problem =
                L"Enter the " + ShownText(m_strKey) + L": every record of the shift carries it.";
            break;
    }
    ::SetDlgItemTextW(m_hWnd, IDC_ASK_ERROR, problem.c_str());
    HWND edit = ::GetDlgItem(m_hWnd, IDC_ASK_VALUE);
    ::SetFocus(edit);
    ::SendMessageW(edit, EM_SETSEL, 0, -1);
}
