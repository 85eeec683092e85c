// The image file in the window: loading it at every activation change and after Browse,
// showing its header and time, the red marks, and the last-file setting.

#include "image/last_file.h"
#include "ui/framework/file_dialog.h"
#include "ui/framework/message_box.h"
#include "ui/tarvo_dlg.h"

void CTarvoDlg::LoadImageFile() {
    if (m_bClosing)
        return;
    const ImageLoadOutcome outcome = ::LoadImageFile(m_fileSystem, m_strFilePath, &m_image);
    switch (outcome.result) {
        case ImageLoadResult::kNotOpened:
            SetRedFlag(m_editFilePath, TRUE);
            break;
        case ImageLoadResult::kRefusedTooLarge:
            SetRedFlag(m_editFilePath, FALSE);
            // The box takes the activation and gives it back, which reloads the file: the
            // unchanged file is refused again without a second box.
            if (!outcome.repeatedRefusal) {
                ShowMessageBox(m_hWnd, L"The file is not for this device!", L"Error", MB_OK);
            }
            return;  // image, texts and controls stay as they were
        case ImageLoadResult::kLoaded:
            SetRedFlag(m_editFilePath, FALSE);
            if (outcome.fileTimeChanged)
                SetRedFlag(m_textFileTime, TRUE);
            break;
    }
    m_strFileRevision = m_image.fileRevision;
    m_strFileBuild = m_image.fileBuild;
    m_strFileTime = m_image.fileTime;
    UpdateData(FALSE);
    UpdateControls();
}

void CTarvoDlg::OnBrowse() {
    std::wstring path;
    if (!ShowOpenFileDialog(m_hWnd, L"ZEL rom file (.rom)|*.rom||", &path))
        return;
    m_strFilePath = path;
    // A newly chosen file never shows as changed, and its refusal is always reported.
    ForgetFileHistory(&m_image);
    SetRedFlag(m_textFileTime, FALSE);
    LoadImageFile();
    SaveLastFile();  // whatever the load gave
}

void CTarvoDlg::OnActivate(UINT /*nState*/, CWnd* /*pWndOther*/, BOOL /*bMinimized*/) {
    LoadImageFile();
}

void CTarvoDlg::LoadLastFile() {
    ::LoadLastFile(m_fileSystem, &m_strConfigPath, &m_strFilePath);
}

void CTarvoDlg::SaveLastFile() {
    ::SaveLastFile(m_fileSystem, m_strConfigPath, m_strFilePath);
}
