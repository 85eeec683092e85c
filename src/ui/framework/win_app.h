#pragma once
// The application object. The program defines exactly one, as a global; the entry point
// (win_main.cpp) runs its InitInstance. There is no application message loop: the program
// runs its one modal dialog inside InitInstance, which returns FALSE.

#include <windows.h>

#include <string>

#include "ui/framework/wnd.h"

class CWinApp {
  public:
    CWinApp();
    virtual ~CWinApp();
    CWinApp(const CWinApp&) = delete;
    CWinApp& operator=(const CWinApp&) = delete;

    virtual BOOL InitInstance();
    // The process exit code.
    virtual int ExitInstance();

    // Names the registry key under which settings would be kept. The program keeps none
    // there, so nothing is read or written.
    void SetRegistryKey(const wchar_t* pszRegistryKey) { m_strRegistryKey = pszRegistryKey; }
    const std::wstring& GetRegistryKey() const { return m_strRegistryKey; }

    CWnd* m_pMainWnd = nullptr;

  private:
    std::wstring m_strRegistryKey;
};

// The application object, or null in a program that has none (the tests).
CWinApp* AfxGetApp();
