// The program's entry point: runs the application object. Compiled into the program only;
// test executables have their own main.

#include "ui/framework/win_app.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR, int) {
    CWinApp* app = AfxGetApp();
    if (app == nullptr) {
        return 1;
    }
    app->InitInstance();
    return app->ExitInstance();
}
