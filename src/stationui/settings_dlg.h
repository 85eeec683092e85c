#pragma once
// The engineer's settings of a station: the image (pinned by its SHA-256 when picked), the
// product, the mode, the records file and the sockets; saved as the station file. While
// the station runs, or when this user may not change the station file, they are shown
// read-only and say why.

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "station/station_file.h"
#include "stationui/socket_dlg.h"
#include "ui/framework/dialog.h"

// The USB ports where the product's devices are plugged in now.
using ProductPortsLookup = std::function<bool(const StationProduct& product,
                                              std::vector<std::string>* ports, std::string* error)>;

class CSettingsDlg : public CDialog {
  public:
    // stationPath: the station file the settings come from; empty for a new one.
    // readOnlyReason: why they cannot be changed now; empty when they can.
    // pluggedPorts: where a socket's port is taken from a plugged device.
    CSettingsDlg(StationFile station, std::filesystem::path stationPath, std::string readOnlyReason,
                 CWnd* pParentWnd, ProductPortsLookup pluggedPorts = nullptr);

    // After IDOK: where the station file was saved.
    const std::filesystem::path& SavedPath() const { return m_savedPath; }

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
    // For the socket dialog: the plugged devices of the product the Device field names.
    PluggedPortsLookup PortsOfTypedProduct();
    void ShowSockets(int selected);
    int SelectedSocket() const;
    void MakeReadOnly();
    // Reads the fields the engineer types into m_station; false (and says why) when one is
    // wrong.
    bool TakeFields();
    bool Save(const std::filesystem::path& path);
    void ShowError(const std::string& text);

    StationFile m_station;
    std::filesystem::path m_stationPath;
    std::string m_strReadOnlyReason;
    bool m_bReadOnly;
    ProductPortsLookup m_pluggedPorts;
    std::filesystem::path m_savedPath;
};
