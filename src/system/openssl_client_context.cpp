/*
 * Builds the SSL_CTX for the client side in a fixed order: protocol limits and callbacks, then
 * cheap tests of the file names and their readability, then the CA, the certificate and the key.
 * The certificate has to be loaded before the key, since loading the key compares the two. Each
 * failure fills *error and returns null, and the owning pointer frees the half-built context.
 */
#include "system/openssl_client_context.h"

#include <openssl/err.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "system/openssl_peer_check.h"
#include "system/tls_files.h"

std::string FileName(const std::filesystem::path& path) {
    return path.filename().u8string();
}

// Takes the newest error of this thread's queue, then empties the queue so that a later failure is
// not explained by an old entry. A code without a known text gives "unknown error".
std::string OpensslReason() {
    const unsigned long code = ERR_peek_last_error();
    ERR_clear_error();
    const char* reason = code == 0 ? nullptr : ERR_reason_error_string(code);
    return reason != nullptr ? reason : "unknown error";
}

namespace {

// An encrypted key is refused, never asked for on a terminal.
int NoPassword(char*, int, int, void*) {
    // A negative length tells OpenSSL that the callback failed, which ends the loading of the key;
    // without a callback OpenSSL would prompt for the password.
    return -1;
}

// False with "cannot read the CA file ...: No such file or directory".
bool Readable(const std::filesystem::path& path, const char* what, std::string* error) {
    // Opened only to learn from errno why a file cannot be read; OpenSSL opens it again by its
    // path.
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        *error = std::string("cannot read the ") + what + " " + path.u8string() + ": " +
                 std::strerror(errno);
        return false;
    }
    std::fclose(file);
    return true;
}

}  // namespace

ContextPointer MakeClientContext(const TlsSettings& settings, std::string* error) {
    ContextPointer context(SSL_CTX_new(TLS_client_method()));
    if (!context) {
        *error = "TLS cannot start: " + OpensslReason();
        return nullptr;
    }
    SSL_CTX_set_min_proto_version(context.get(), TLS1_2_VERSION);
    SSL_CTX_set_options(context.get(), SSL_OP_NO_RENEGOTIATION);
    SSL_CTX_set_default_passwd_cb(context.get(), NoPassword);
    // With SSL_VERIFY_PEER a client breaks off the handshake when the check fails. NoteCheck
    // leaves the verdict alone and only records the reason.
    SSL_CTX_set_verify(context.get(), SSL_VERIFY_PEER, NoteCheck);
    // Tested before any loading, since such a file would otherwise be reported as holding no PEM
    // certificate.
    if (IsPkcs12Name(settings.certFile)) {
        *error = "the certificate " + FileName(settings.certFile) +
                 " is a PKCS#12 file, which the Windows station takes; here give the PEM "
                 "certificate and its key file";
        return nullptr;
    }
    if (!Readable(settings.caFile, "CA file", error) ||
        !Readable(settings.certFile, "certificate", error) ||
        !Readable(settings.keyFile, "key", error))
        return nullptr;
    // The CA file alone: the system's store is never looked at.
    if (SSL_CTX_load_verify_file(context.get(), settings.caFile.c_str()) != 1) {
        *error = "the CA file " + FileName(settings.caFile) +
                 " holds no PEM certificate: " + OpensslReason();
        return nullptr;
    }
    // The chain form also takes intermediate certificates that follow this side's own in the file,
    // and sends them along.
    if (SSL_CTX_use_certificate_chain_file(context.get(), settings.certFile.c_str()) != 1) {
        *error = "the certificate " + FileName(settings.certFile) +
                 " holds no PEM certificate: " + OpensslReason();
        return nullptr;
    }
    // The key is checked against the certificate as it is read.
    const bool keyRead =
        SSL_CTX_use_PrivateKey_file(context.get(), settings.keyFile.c_str(), SSL_FILETYPE_PEM) == 1;
    // The reason is peeked at, not taken, because the other failure below still needs the queue
    // for OpensslReason. A key that is readable but belongs to another certificate thus gets its
    // own message.
    if (!keyRead && ERR_GET_REASON(ERR_peek_last_error()) == X509_R_KEY_VALUES_MISMATCH) {
        ERR_clear_error();
        *error = "the key " + FileName(settings.keyFile) + " is not the key of the certificate " +
                 FileName(settings.certFile);
        return nullptr;
    }
    if (!keyRead) {
        *error = "the key " + FileName(settings.keyFile) +
                 " is no PEM private key without a password: " + OpensslReason();
        return nullptr;
    }
    return context;
}
