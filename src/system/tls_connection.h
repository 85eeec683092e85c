#pragma once
// TLS as a client over a byte stream that is already connected, with the platform's own TLS
// (OpenSSL on Linux, Schannel on Windows). The peer is checked: its certificate must chain
// to the given CA and carry the expected name; this side shows its own certificate, so the
// peer can check it in turn. Every wait keeps the caller's deadline.

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>

#include "system/connection.h"

struct TlsSettings {
    std::filesystem::path caFile;    // PEM: the CA the peer's certificate must chain to
    std::filesystem::path certFile;  // PEM certificate, or a PKCS#12 file (.pfx/.p12) with its key
    std::filesystem::path keyFile;   // PEM private key; empty with a PKCS#12 file
    std::string peerName;            // the name the peer's certificate must carry
};

// Runs the handshake over tcp before deadline (or until *abandon is set; may be null). Null
// with a one-line *error that says what failed: a file that cannot be read, the peer's
// certificate (not from the CA, for another name, expired), the peer refusing ours, or the
// stream ending.
std::unique_ptr<Connection> StartTls(std::unique_ptr<Connection> tcp, const TlsSettings& settings,
                                     Deadline deadline, const std::atomic<bool>* abandon,
                                     std::string* error);
