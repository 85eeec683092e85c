#pragma once
// The engineer's settings of a station: the image (pinned by its SHA-256 when picked), the
// product, the mode, the records file and the sockets; saved as the station file. While
// the station runs they are shown read-only.

#include <string>

#include "station/station_file.h"
#include "ui/framework/dialog.h"

class CSettingsDlg : public CDialog {
  public:
    // stationPath: the station file the settings come from; empty for a new one.
    CSettingsDlg(StationFile station, std::wstring stationPath, bool bReadOnly, CWnd* pParentWnd);

    // After IDOK: where the station file was saved.
    const std::wstring& SavedPath() const { return m_strSavedPath; }

  protected:
    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* pDX) override;
    bool OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) override;
    void OnOK() override;

  private:
    void OnBrowseImage();
    void OnBrowseRecords();
    void OnSaveAs();
    void OnAddSocket();
    void OnEditSocket();
    void OnRemoveSocket();
    void ShowSockets(int selected);
    int SelectedSocket() const;
    void MakeReadOnly();
    // Reads the fields the engineer types into m_station; false (and says why) when one is
    // wrong.
    bool TakeFields();
    bool Save(const std::wstring& path);
    void ShowError(const std::string& text);

    StationFile m_station;
    std::wstring m_strPath;
    bool m_bReadOnly;
    std::wstring m_strSavedPath;
};
