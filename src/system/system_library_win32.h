#pragma once
// Loading system DLLs from System32 and nowhere else. Windows looks for a DLL that is not one
// of its Known DLLs in the program's folder first (LoadLibrary also in the current
// directory), so a DLL of the same name left beside a downloaded program would run inside
// it. Windows only.

#include <windows.h>

#include <string>

// Makes System32 the only folder the process loads DLLs from at run time. Call it first
// thing in main, before anything can load a DLL.
void LoadDllsFromSystem32Only();

// Loads the system DLL `name` from System32 only. Null on failure, with *error (when given)
// saying which DLL failed and why.
HMODULE LoadSystem32Library(const wchar_t* name, std::wstring* error);

// The address of an export, as the function type the caller declares; false when missing.
template <typename Function>
bool BindExport(HMODULE library, const char* name, Function* function) {
    const FARPROC address = ::GetProcAddress(library, name);
    // Through a generic function pointer: the documented way from FARPROC to a typed one.
    *function = reinterpret_cast<Function>(reinterpret_cast<void (*)()>(address));
    return address != nullptr;
}
