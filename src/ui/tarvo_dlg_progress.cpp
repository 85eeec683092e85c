// The status line and the progress bar: what the user sees of a run.

#include <windows.h>

#include <commctrl.h>

#include "ui/tarvo_dlg.h"

namespace {

const wchar_t* StatusText(int state) {
    switch (state) {
        case kProgressDownloading:
            return L"Downloading...";
        case kProgressDownloadingFailed:
            return L"Downloading failed";
        case kProgressVerifying:
            return L"Verifying...";
        case kProgressVerifyingFailed:
            return L"Verifying failed";
        case kProgressSucceeded:
            return L"Successed";
        case kProgressComparedOk:
            return L"Compared OK";
        default:
            return L"Idle";
    }
}

bool IsRunningState(int state) {
    return state == kProgressDownloading || state == kProgressVerifying;
}

}  // namespace

// Text and range change only with the state; the position follows every message.
LRESULT CTarvoDlg::OnProgress(WPARAM wParam, LPARAM lParam) {
    const int state = static_cast<int>(wParam);
    const BOOL enable = !m_engine.IsBusy() && m_engine.IsDevicePresent();
    ::EnableWindow(::GetDlgItem(m_hWnd, IDC_BURN), enable);
    ::EnableWindow(::GetDlgItem(m_hWnd, IDC_VERIFY), enable);

    bool changed = state != m_nLastState;
    if (IsRunningState(state)) {
        if (m_bRunFirstMessage) {
            // A new run: its own state and range, whatever the line showed before.
            m_bRunFirstMessage = false;
            changed = true;
        } else if (m_bRunHidden) {
            return 0;  // progress of a run the removal stopped showing: the line stays "Idle"
        }
    }
    if (changed) {
        m_nLastState = state;
        m_pProgress->SendMessage(PBM_SETPOS, 0);
        if (IsRunningState(state)) {
            // The run's own image: a load during the run does not change its range.
            m_pProgress->SendMessage(PBM_SETRANGE32, 0, m_engine.RunImageLength());
        } else {
            m_pProgress->SendMessage(PBM_SETRANGE, 0, MAKELPARAM(0, 1));
        }
        if (state == kProgressSucceeded) {
            // The burn's read-back, unless the list was refreshed after the burn ended.
            const DeviceTexts texts = m_engine.BurnedDeviceTexts();
            if (texts.serial != m_nDeviceTextsSerial) {
                m_strDevRevision = texts.revision;
                m_strDevBuild = texts.build;
                m_nDeviceTextsSerial = texts.serial;
            }
            UpdateData(FALSE);
        }
        GetDlgItem(IDC_STATUS)->SetWindowText(StatusText(state));
    }

    switch (state) {
        case kProgressIdle:
        case kProgressVerifyingFailed:
            m_pProgress->SendMessage(PBM_SETPOS, 0);
            break;
        case kProgressDownloading:
        case kProgressVerifying:
            m_pProgress->SendMessage(PBM_SETPOS, static_cast<WPARAM>(lParam));
            break;
        case kProgressSucceeded:
        case kProgressComparedOk:
            m_pProgress->SendMessage(PBM_SETPOS, 1);
            break;
        default:
            break;
    }
    return 0;
}

// Every message after this one belongs to the run, unless a removal has hidden it already.
LRESULT CTarvoDlg::OnRunStart(WPARAM wParam) {
    if (static_cast<std::uint64_t>(wParam) > m_nLastHiddenRun) {
        m_bRunHidden = false;
        m_bRunFirstMessage = true;
    }
    return 0;
}

// A stopped verify posts nothing more, so what still comes of these runs (their progress
// queued before the removal, or posted before they noticed it) would put a running state
// up for good. Their last states still show; a later run shows itself from its first
// message. m_nLastState stays: the state these runs last showed.
void CTarvoDlg::HideRunsStartedSoFar() {
    m_nLastHiddenRun = m_engine.RunsStarted();
    m_bRunHidden = true;
    m_bRunFirstMessage = false;
}
