/*
 * Imports this side's certificate from a PKCS#12 file and removes the imported keys again at the
 * end. ReadOwnCertificate puts the whole import into own->store and picks the first certificate
 * that HasKey accepts; ~OwnCertificate later walks that same store and deletes the keys. Both go
 * through Tls(), so the libraries must have been loaded first.
 */
#include "system/tls_own_certificate_win32.h"

#include <ncrypt.h>

#include <optional>
#include <vector>

#include "system/system_error_text.h"
#include "system/tls_libraries_win32.h"
#include "system/whole_file.h"

namespace {

// The key a PKCS#12 import left in the user's key store, deleted once the credentials that
// use it are gone, so that no copy of it stays behind.
void DeleteImportedKey(PCCERT_CONTEXT cert) {
    DWORD size = 0;
    if (!Tls().CertGetCertificateContextProperty(cert, CERT_KEY_PROV_INFO_PROP_ID, nullptr, &size))
        return;
    std::vector<BYTE> bytes(size);
    if (!Tls().CertGetCertificateContextProperty(cert, CERT_KEY_PROV_INFO_PROP_ID, bytes.data(),
                                                 &size))
        return;
    // The names that info points to lie in the same buffer, so bytes must outlive every use of
    // info.
    const auto* info = reinterpret_cast<const CRYPT_KEY_PROV_INFO*>(bytes.data());
    // Provider type 0 marks a CNG key, which is opened and deleted through ncrypt; other types are
    // older CryptoAPI containers.
    if (info->dwProvType == 0) {
        NCRYPT_PROV_HANDLE provider = 0;
        if (Tls().NCryptOpenStorageProvider(&provider, info->pwszProvName, 0) != ERROR_SUCCESS)
            return;
        NCRYPT_KEY_HANDLE key = 0;
        if (Tls().NCryptOpenKey(provider, &key, info->pwszContainerName, 0, info->dwFlags) ==
            ERROR_SUCCESS)
            Tls().NCryptDeleteKey(key, 0);
        Tls().NCryptFreeObject(provider);
        return;
    }
    // With CRYPT_DELETEKEYSET the call deletes the container itself and leaves no handle to
    // release.
    HCRYPTPROV provider = 0;
    ::CryptAcquireContextW(&provider, info->pwszContainerName, info->pwszProvName, info->dwProvType,
                           CRYPT_DELETEKEYSET | (info->dwFlags & CRYPT_MACHINE_KEYSET));
}

// A key can be recorded as a stored container or as an open handle, so one of the three properties
// is enough. Only the size is asked for; no key is opened.
bool HasKey(PCCERT_CONTEXT cert) {
    DWORD size = 0;
    for (DWORD property : {static_cast<DWORD>(CERT_KEY_PROV_INFO_PROP_ID),
                           static_cast<DWORD>(CERT_KEY_CONTEXT_PROP_ID),
                           static_cast<DWORD>(CERT_NCRYPT_KEY_HANDLE_PROP_ID)}) {
        if (Tls().CertGetCertificateContextProperty(cert, property, nullptr, &size))
            return true;
    }
    return false;
}

}  // namespace

// Runs before the members are destroyed, so the store is still open here. The enumeration frees
// the previous context on each step, so the loop frees nothing itself.
OwnCertificate::~OwnCertificate() {
    PCCERT_CONTEXT each = nullptr;
    while (store && (each = Tls().CertEnumCertificatesInStore(store.get(), each)) != nullptr)
        DeleteImportedKey(each);
}

bool ReadOwnCertificate(const std::filesystem::path& certFile, OwnCertificate* own,
                        std::string* error) {
    const std::string file = certFile.u8string();
    std::optional<std::string> bytes = ReadWholeFile(certFile);
    if (!bytes) {
        *error = "cannot read our certificate file " + file;
        return false;
    }
    CRYPT_DATA_BLOB blob{static_cast<DWORD>(bytes->size()), reinterpret_cast<BYTE*>(bytes->data())};
    if (!Tls().PFXIsPFXBlob(&blob)) {
        *error = "our certificate " + file +
                 " is not PKCS#12; on Windows give the certificate and its key as one .pfx "
                 "(make one with openssl pkcs12 -export -in cert.pem -inkey key.pem -out "
                 "station.pfx -passout pass:)";
        return false;
    }
    // Schannel signs with the key in the system's key service, which cannot use a key held
    // only in this process, so the key is stored for this user until the credentials go.
    HCERTSTORE imported = Tls().PFXImportCertStore(&blob, L"", CRYPT_USER_KEYSET);
    // "No password" can mean an empty one or none at all, and PKCS#12 derives different keys from
    // the two, so null is tried second.
    if (imported == nullptr)
        imported = Tls().PFXImportCertStore(&blob, nullptr, CRYPT_USER_KEYSET);
    // The file's bytes include the private key. They are wiped only after both tries, because blob
    // points into them.
    SecureZeroMemory(bytes->data(), bytes->size());
    if (imported == nullptr) {
        *error = "cannot open our certificate " + file +
                 " (a .pfx without a password): " + SystemErrorText(::GetLastError());
        return false;
    }
    // Handed over before the search, so that the keys are still deleted with own if no usable
    // certificate is found.
    own->store.reset(imported);
    PCCERT_CONTEXT each = nullptr;
    while ((each = Tls().CertEnumCertificatesInStore(imported, each)) != nullptr) {
        if (HasKey(each)) {
            // The duplicate holds its own reference; leaving the loop early means the
            // enumeration's context must be freed by hand.
            own->cert.reset(Tls().CertDuplicateCertificateContext(each));
            Tls().CertFreeCertificateContext(each);
            return true;
        }
    }
    *error = "our certificate file " + file + " holds no certificate with its key";
    return false;
}
