#pragma once
// The client context of this side's TLS: the line CA alone to check the peer against, this
// side's certificate and key, TLS 1.2 at least; every file that cannot be used is named.

#include <openssl/ssl.h>

#include <memory>
#include <string>

#include "system/tls_connection.h"

struct ContextFree {
    void operator()(SSL_CTX* context) const { SSL_CTX_free(context); }
};
using ContextPointer = std::unique_ptr<SSL_CTX, ContextFree>;

// Null with a one-line *error ("cannot read the CA file ...: No such file or directory").
ContextPointer MakeClientContext(const TlsSettings& settings, std::string* error);
// The reason of OpenSSL's last error, in its words; the error queue is emptied.
std::string OpensslReason();
// The file's name alone, as errors give it.
std::string FileName(const std::filesystem::path& path);
