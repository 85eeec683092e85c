#pragma once
// The station program: reads its command line, prepares the common controls and runs the
// station window.

#include "ui/framework/win_app.h"

class CStationApp : public CWinApp {
  public:
    BOOL InitInstance() override;
    int ExitInstance() override { return 0; }
};
