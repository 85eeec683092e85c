#pragma once
// Schannel's functions (secur32's SSPI table), the certificate functions (crypt32) and CNG's
// key storage (ncrypt), bound at run time from System32 alone. None of the three DLLs is one
// of Windows' Known DLLs: imported, each would be looked for beside the program first, and a
// copy planted there would run inside it. Windows only.

#ifndef SECURITY_WIN32
#define SECURITY_WIN32
#endif
#include <windows.h>
#include <wincrypt.h>
#include <ncrypt.h>
#include <security.h>

#include <string>

struct TlsLibraries {
    PSecurityFunctionTableW sspi = nullptr;

    decltype(&::CertAddCertificateContextToStore) CertAddCertificateContextToStore = nullptr;
    decltype(&::CertAddEncodedCertificateToStore) CertAddEncodedCertificateToStore = nullptr;
    decltype(&::CertCloseStore) CertCloseStore = nullptr;
    decltype(&::CertDuplicateCertificateContext) CertDuplicateCertificateContext = nullptr;
    decltype(&::CertEnumCertificatesInStore) CertEnumCertificatesInStore = nullptr;
    decltype(&::CertFreeCertificateChain) CertFreeCertificateChain = nullptr;
    decltype(&::CertFreeCertificateContext) CertFreeCertificateContext = nullptr;
    decltype(&::CertGetCertificateChain) CertGetCertificateChain = nullptr;
    decltype(&::CertGetCertificateContextProperty) CertGetCertificateContextProperty = nullptr;
    decltype(&::CertGetNameStringW) CertGetNameStringW = nullptr;
    decltype(&::CertOpenStore) CertOpenStore = nullptr;
    decltype(&::CertVerifyCertificateChainPolicy) CertVerifyCertificateChainPolicy = nullptr;
    decltype(&::CryptStringToBinaryA) CryptStringToBinaryA = nullptr;
    decltype(&::PFXImportCertStore) PFXImportCertStore = nullptr;
    decltype(&::PFXIsPFXBlob) PFXIsPFXBlob = nullptr;

    decltype(&::NCryptDeleteKey) NCryptDeleteKey = nullptr;
    decltype(&::NCryptFreeObject) NCryptFreeObject = nullptr;
    decltype(&::NCryptOpenKey) NCryptOpenKey = nullptr;
    decltype(&::NCryptOpenStorageProvider) NCryptOpenStorageProvider = nullptr;
};

// Binds them once for the process. False with *error naming the DLL or the function that
// could not be had.
bool LoadTlsLibraries(std::string* error);

// The bound functions; only after LoadTlsLibraries said true.
const TlsLibraries& Tls();
