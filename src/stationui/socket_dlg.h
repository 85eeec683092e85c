#pragma once
// One socket of the station file: its short name and the USB port it is on. OK is taken
// only for a name and port that can be used and that no other socket has.

#include <vector>

#include "station/station_file.h"
#include "ui/framework/dialog.h"

class CSocketDlg : public CDialog {
  public:
    CSocketDlg(StationSocket socket, std::vector<StationSocket> others, CWnd* pParentWnd);

    const StationSocket& Socket() const { return m_socket; }

  protected:
    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* pDX) override;
    void OnOK() override;

  private:
    // Why the socket cannot be used; empty when it can.
    std::string Problem(const StationSocket& socket) const;

    StationSocket m_socket;
    std::vector<StationSocket> m_others;
};
