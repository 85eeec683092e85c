/* Ends the Windows session for a running tarvo-cli as the system does at a shutdown: asks
 * its hidden window (WM_QUERYENDSESSION), then tells it the session ends (WM_ENDSESSION).
 * Exit 0 when both went out, 3 when no tarvo-cli window came within 30 s, 4 when the program
 * refused to end. */
#include <windows.h>

int main(void) {
    for (int attempt = 0; attempt < 600; ++attempt) {
        HWND window = FindWindowW(L"TarvoCliSessionEnd", NULL);
        if (window != NULL) {
            DWORD_PTR agreed = 0;
            if (!SendMessageTimeoutW(window, WM_QUERYENDSESSION, 0, 0, SMTO_ABORTIFHUNG, 5000,
                                     &agreed) ||
                agreed == 0)
                return 4;
            /* Posted: the window answers only once the program has finished. */
            PostMessageW(window, WM_ENDSESSION, TRUE, 0);
            return 0;
        }
        Sleep(50);
    }
    return 3;
}
