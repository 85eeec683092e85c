/*
 * Fills one process-wide table of function pointers from three Windows DLLs and keeps the reason
 * if that fails. LoadTlsLibraries runs LoadAll, which gets the DLLs through Load and their exports
 * through Bind; both helpers write loadError on failure. After a failure the table may be partly
 * filled, and Tls() hands it out without a check.
 */
#include "system/tls_libraries_win32.h"

#include <mutex>

#include "system/system_library_win32.h"
#include "text/utf8.h"

namespace {

TlsLibraries libraries;
bool loaded = false;
std::string loadError;

HMODULE Load(const wchar_t* name) {
    std::wstring error;
    HMODULE library = LoadSystem32Library(name, &error);
    if (library == nullptr)
        loadError = WideToUtf8(error);
    return library;
}

template <typename Function>
bool Bind(HMODULE library, const char* dll, const char* name, Function* function) {
    if (BindExport(library, name, function))
        return true;
    loadError = std::string(dll) + " has no " + name;
    return false;
}

// One name gives both the export to look up and the member to fill, so the two cannot drift apart.
#define TARVO_BIND(library, dll, name) Bind(library, dll, #name, &libraries.name)

bool LoadAll() {
    // A failed load skips the ones after it, so ncrypt is null if any of the three failed and
    // loadError still names the first failure.
    HMODULE secur32 = Load(L"secur32.dll");
    HMODULE crypt32 = secur32 ? Load(L"crypt32.dll") : nullptr;
    HMODULE ncrypt = crypt32 ? Load(L"ncrypt.dll") : nullptr;
    if (ncrypt == nullptr)
        return false;
    INIT_SECURITY_INTERFACE_W initSecurityInterface = nullptr;
    if (!Bind(secur32, "secur32.dll", "InitSecurityInterfaceW", &initSecurityInterface))
        return false;
    libraries.sspi = initSecurityInterface();
    if (libraries.sspi == nullptr) {
        loadError = "secur32.dll gave no security functions";
        return false;
    }
    // The chain stops at the first missing export, so loadError keeps that name; members bound
    // before it stay set.
    return TARVO_BIND(crypt32, "crypt32.dll", CertAddCertificateContextToStore) &&
           TARVO_BIND(crypt32, "crypt32.dll", CertAddEncodedCertificateToStore) &&
           TARVO_BIND(crypt32, "crypt32.dll", CertCloseStore) &&
           TARVO_BIND(crypt32, "crypt32.dll", CertDuplicateCertificateContext) &&
           TARVO_BIND(crypt32, "crypt32.dll", CertEnumCertificatesInStore) &&
           TARVO_BIND(crypt32, "crypt32.dll", CertFreeCertificateChain) &&
           TARVO_BIND(crypt32, "crypt32.dll", CertFreeCertificateContext) &&
           TARVO_BIND(crypt32, "crypt32.dll", CertGetCertificateChain) &&
           TARVO_BIND(crypt32, "crypt32.dll", CertGetCertificateContextProperty) &&
           TARVO_BIND(crypt32, "crypt32.dll", CertGetNameStringW) &&
           TARVO_BIND(crypt32, "crypt32.dll", CertOpenStore) &&
           TARVO_BIND(crypt32, "crypt32.dll", CertVerifyCertificateChainPolicy) &&
           TARVO_BIND(crypt32, "crypt32.dll", CryptStringToBinaryA) &&
           TARVO_BIND(crypt32, "crypt32.dll", PFXImportCertStore) &&
           TARVO_BIND(crypt32, "crypt32.dll", PFXIsPFXBlob) &&
           TARVO_BIND(ncrypt, "ncrypt.dll", NCryptDeleteKey) &&
           TARVO_BIND(ncrypt, "ncrypt.dll", NCryptFreeObject) &&
           TARVO_BIND(ncrypt, "ncrypt.dll", NCryptOpenKey) &&
           TARVO_BIND(ncrypt, "ncrypt.dll", NCryptOpenStorageProvider);
}

}  // namespace

bool LoadTlsLibraries(std::string* error) {
    static std::once_flag once;
    // Threads that arrive during the first call wait for it. A failure is remembered too: later
    // calls give the same error without another try.
    std::call_once(once, [] { loaded = LoadAll(); });
    if (!loaded)
        *error = "TLS cannot start: " + loadError;
    return loaded;
}

const TlsLibraries& Tls() {
    return libraries;
}
