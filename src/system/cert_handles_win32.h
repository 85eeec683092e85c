#pragma once
// Windows only: owners for a certificate store and a certificate context, which close and
// free them when they go.

#include <windows.h>
#include <wincrypt.h>

#include <memory>

#include "system/tls_libraries_win32.h"

// A store that is closed when it goes.
struct StoreCloser {
    void operator()(void* store) const { Tls().CertCloseStore(store, 0); }
};
using CertStore = std::unique_ptr<void, StoreCloser>;

struct CertFreer {
    void operator()(const CERT_CONTEXT* cert) const { Tls().CertFreeCertificateContext(cert); }
};
using Cert = std::unique_ptr<const CERT_CONTEXT, CertFreer>;
