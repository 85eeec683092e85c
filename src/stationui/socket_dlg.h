#pragma once
// One socket of the station file: its short name and the USB port it is on. OK is taken
// only for a name and port that can be used and that no other socket has.

#include <functional>
#include <string>
#include <vector>

#include "station/station_file.h"
#include "ui/framework/dialog.h"

// The USB ports of the station's product plugged in now; false with *error when they cannot
// be had.
using PluggedPortsLookup = std::function<bool(std::vector<std::string>* ports, std::string* error)>;

// The form the ports take on this system, for the hint under the port.
extern const wchar_t kPortHint[];

class CSocketDlg : public CDialog {
  public:
    // pluggedPorts: where "Take from the plugged device" looks; null: it is off.
    CSocketDlg(StationSocket socket, std::vector<StationSocket> others, CWnd* pParentWnd,
               PluggedPortsLookup pluggedPorts = nullptr);

    const StationSocket& Socket() const { return m_socket; }

  protected:
    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* pDX) override;
    void OnOK() override;
    bool OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) override;

  private:
    // Why the socket cannot be used; empty when it can.
    std::string Problem(const StationSocket& socket) const;
    // The port of the one plugged device no other socket has.
    void TakePluggedPort();
    void ShowError(const std::string& text);

    StationSocket m_socket;
    std::vector<StationSocket> m_others;
    PluggedPortsLookup m_pluggedPorts;
};
