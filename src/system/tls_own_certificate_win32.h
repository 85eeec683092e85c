#pragma once
// Windows only: this side's certificate with its key, from a PKCS#12 file without a password
// (PEM is refused with a message that says how to make the .pfx).

#include <filesystem>
#include <string>

#include "system/cert_handles_win32.h"

// The imported certificates and the one with its key; the keys the import stored for this
// user are deleted when it goes, so that no copy stays behind.
struct OwnCertificate {
    OwnCertificate() = default;
    OwnCertificate(OwnCertificate&&) = default;
    ~OwnCertificate();
    CertStore store;
    Cert cert;
};

// False with a one-line *error (the file cannot be read, is no PKCS#12, holds no key).
bool ReadOwnCertificate(const std::filesystem::path& certFile, OwnCertificate* own,
                        std::string* error);
