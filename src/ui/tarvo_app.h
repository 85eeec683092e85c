#pragma once
// The application: prepares the common controls and runs the main dialog.

#include "ui/framework/win_app.h"

class CTarvoApp : public CWinApp {
  public:
    BOOL InitInstance() override;
};
