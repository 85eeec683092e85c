// TLS with OpenSSL over a Connection: OpenSSL reads from and writes to two memory BIOs, and
// this file moves the bytes between them and the connection, so every wait is the
// connection's own, with the caller's deadline. The peer's certificate must chain to the CA
// file alone (never the system's store) and carry the peer's name; TLS 1.2 at least.

#include <arpa/inet.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "system/tls_connection.h"
#include "system/tls_files.h"

namespace {

using Clock = std::chrono::steady_clock;

struct ContextFree {
    void operator()(SSL_CTX* context) const { SSL_CTX_free(context); }
};
struct SslFree {
    void operator()(SSL* ssl) const { SSL_free(ssl); }
};
using ContextPointer = std::unique_ptr<SSL_CTX, ContextFree>;
using SslPointer = std::unique_ptr<SSL, SslFree>;

// What the check of the peer's certificate found first, for the words of the error.
struct PeerCheck {
    int error = X509_V_OK;
    std::string names;   // the names the peer's own certificate carries
    std::string issuer;  // who issued it
    std::string notAfter;
    std::string notBefore;
};

std::string Utf8Of(const ASN1_STRING* text) {
    unsigned char* utf8 = nullptr;
    const int length = ASN1_STRING_to_UTF8(&utf8, text);
    if (length < 0)
        return std::string();
    std::string result(reinterpret_cast<const char*>(utf8), static_cast<std::size_t>(length));
    OPENSSL_free(utf8);
    return result;
}

std::string NameText(const X509_NAME* name) {
    char text[256];
    X509_NAME_oneline(name, text, sizeof text);
    return text;
}

std::string TimeText(const ASN1_TIME* time) {
    std::tm parts{};
    if (time == nullptr || ASN1_TIME_to_tm(time, &parts) != 1)
        return "?";
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M UTC", &parts);
    return text;
}

std::string AddressText(const ASN1_OCTET_STRING* address) {
    const int length = ASN1_STRING_length(address);
    char text[INET6_ADDRSTRLEN] = "?";
    if (length == 4 || length == 16)
        inet_ntop(length == 4 ? AF_INET : AF_INET6, ASN1_STRING_get0_data(address), text,
                  sizeof text);
    return text;
}

// The DNS names and addresses of the subject alternative names, else the common name.
std::string NamesOf(X509* certificate) {
    std::string names;
    auto add = [&names](const std::string& name) { names += (names.empty() ? "" : ", ") + name; };
    auto* alternatives = static_cast<GENERAL_NAMES*>(
        X509_get_ext_d2i(certificate, NID_subject_alt_name, nullptr, nullptr));
    for (int i = 0; i < sk_GENERAL_NAME_num(alternatives); ++i) {
        const GENERAL_NAME* name = sk_GENERAL_NAME_value(alternatives, i);
        if (name->type == GEN_DNS) {
            add(Utf8Of(name->d.dNSName));
        } else if (name->type == GEN_IPADD) {
            add(AddressText(name->d.iPAddress));
        }
    }
    GENERAL_NAMES_free(alternatives);
    if (!names.empty())
        return names;
    const X509_NAME* subject = X509_get_subject_name(certificate);
    const int index = X509_NAME_get_index_by_NID(subject, NID_commonName, -1);
    if (index < 0)
        return "no name";
    return Utf8Of(X509_NAME_ENTRY_get_data(X509_NAME_get_entry(subject, index)));
}

int PeerCheckIndex() {
    static const int index = SSL_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
    return index;
}

// Keeps what the first failing check found; OpenSSL's own verdict stands.
int NoteCheck(int preverified, X509_STORE_CTX* store) {
    auto* ssl =
        static_cast<SSL*>(X509_STORE_CTX_get_ex_data(store, SSL_get_ex_data_X509_STORE_CTX_idx()));
    auto* check = static_cast<PeerCheck*>(SSL_get_ex_data(ssl, PeerCheckIndex()));
    if (preverified == 0 && check != nullptr && check->error == X509_V_OK) {
        check->error = X509_STORE_CTX_get_error(store);
        X509* peer = X509_STORE_CTX_get0_cert(store);
        if (peer != nullptr) {
            check->names = NamesOf(peer);
            check->issuer = NameText(X509_get_issuer_name(peer));
            check->notBefore = TimeText(X509_get0_notBefore(peer));
            check->notAfter = TimeText(X509_get0_notAfter(peer));
        }
    }
    return preverified;
}

// An encrypted key is refused, never asked for on a terminal.
int NoPassword(char*, int, int, void*) {
    return -1;
}

std::string FileName(const std::filesystem::path& path) {
    return path.filename().u8string();
}

std::string OpensslReason() {
    const unsigned long code = ERR_peek_last_error();
    ERR_clear_error();
    const char* reason = code == 0 ? nullptr : ERR_reason_error_string(code);
    return reason != nullptr ? reason : "unknown error";
}

// False with "cannot read the CA file ...: No such file or directory".
bool Readable(const std::filesystem::path& path, const char* what, std::string* error) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        *error = std::string("cannot read the ") + what + " " + path.u8string() + ": " +
                 std::strerror(errno);
        return false;
    }
    std::fclose(file);
    return true;
}

ContextPointer MakeContext(const TlsSettings& settings, std::string* error) {
    ContextPointer context(SSL_CTX_new(TLS_client_method()));
    if (!context) {
        *error = "TLS cannot start: " + OpensslReason();
        return nullptr;
    }
    SSL_CTX_set_min_proto_version(context.get(), TLS1_2_VERSION);
    SSL_CTX_set_default_passwd_cb(context.get(), NoPassword);
    SSL_CTX_set_verify(context.get(), SSL_VERIFY_PEER, NoteCheck);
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
    if (SSL_CTX_use_certificate_chain_file(context.get(), settings.certFile.c_str()) != 1) {
        *error = "the certificate " + FileName(settings.certFile) +
                 " holds no PEM certificate: " + OpensslReason();
        return nullptr;
    }
    // The key is checked against the certificate as it is read.
    const bool keyRead =
        SSL_CTX_use_PrivateKey_file(context.get(), settings.keyFile.c_str(), SSL_FILETYPE_PEM) == 1;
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

// The words for a refused certificate of the collector.
std::string CheckText(const PeerCheck& check, const TlsSettings& settings) {
    const std::string ca = FileName(settings.caFile);
    switch (check.error) {
        case X509_V_ERR_HOSTNAME_MISMATCH:
        case X509_V_ERR_IP_ADDRESS_MISMATCH:
            return "the collector's certificate is for " + check.names + ", not " +
                   settings.peerName;
        case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
        case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
        case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
        case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
        case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
        case X509_V_ERR_CERT_SIGNATURE_FAILURE:
            return "the collector's certificate is not from the line CA (" + ca + "): it is " +
                   check.names + ", issued by " + check.issuer;
        case X509_V_ERR_CERT_HAS_EXPIRED:
            return "the collector's certificate expired at " + check.notAfter;
        case X509_V_ERR_CERT_NOT_YET_VALID:
            return "the collector's certificate is valid from " + check.notBefore +
                   " only (is this computer's clock right?)";
        default:
            return std::string("the collector's certificate is refused: ") +
                   X509_verify_cert_error_string(check.error);
    }
}

// Whether an alert the collector sent says it refused this side's certificate.
bool RefusesOurCertificate(int reason) {
    switch (reason) {
        case SSL_R_SSLV3_ALERT_BAD_CERTIFICATE:
        case SSL_R_SSLV3_ALERT_CERTIFICATE_UNKNOWN:
        case SSL_R_SSLV3_ALERT_UNSUPPORTED_CERTIFICATE:
        case SSL_R_SSLV3_ALERT_CERTIFICATE_EXPIRED:
        case SSL_R_SSLV3_ALERT_CERTIFICATE_REVOKED:
        case SSL_R_TLSV1_ALERT_UNKNOWN_CA:
        case SSL_R_TLSV1_ALERT_ACCESS_DENIED:
        case SSL_R_TLSV13_ALERT_CERTIFICATE_REQUIRED:
            return true;
        default:
            return false;
    }
}

class OpensslConnection : public Connection {
  public:
    OpensslConnection(std::unique_ptr<Connection> tcp, ContextPointer context, SslPointer ssl,
                      std::unique_ptr<PeerCheck> check, TlsSettings settings)
        : tcp_(std::move(tcp)),
          context_(std::move(context)),
          ssl_(std::move(ssl)),
          check_(std::move(check)),
          settings_(std::move(settings)) {}

    ~OpensslConnection() override {
        if (!open_)
            return;
        // The peer learns the session ended, if it takes it at once.
        SSL_shutdown(ssl_.get());
        std::string ignored;
        Flush(Clock::now() + std::chrono::milliseconds(200), &ignored);
    }

    // The handshake, the abandon flag looked at every slice of the wait.
    bool Handshake(Deadline deadline, const std::atomic<bool>* abandon, std::string* error) {
        for (;;) {
            switch (Step(SSL_connect(ssl_.get()), deadline, error)) {
                case StepOutcome::kDone:
                    open_ = true;
                    return true;
                case StepOutcome::kMore:
                    break;
                case StepOutcome::kFailed:
                    return false;
            }
            if (abandon != nullptr && *abandon) {
                *error = "stopped";
                return false;
            }
            std::string bytes;
            switch (tcp_->Receive(&bytes, NextSlice(deadline), error)) {
                case ReceiveOutcome::kData:
                    BIO_write(SSL_get_rbio(ssl_.get()), bytes.data(),
                              static_cast<int>(bytes.size()));
                    break;
                case ReceiveOutcome::kTimeOut:
                    if (Clock::now() >= deadline) {
                        *error =
                            "no TLS answer from the collector (timed out): is its port the "
                            "TLS listener?";
                        return false;
                    }
                    break;
                case ReceiveOutcome::kClosed:
                    *error = "the collector ended the connection in the TLS handshake (" + *error +
                             "): is its port the TLS listener, and does it take this station's "
                             "certificate?";
                    return false;
            }
        }
    }

    bool Send(const std::string& bytes, Deadline deadline, std::string* error) override {
        std::size_t sent = 0;
        while (sent < bytes.size()) {
            const int done =
                SSL_write(ssl_.get(), bytes.data() + sent,
                          static_cast<int>(std::min<std::size_t>(bytes.size() - sent, 1 << 20)));
            const StepOutcome outcome = Step(done, deadline, error);
            if (outcome == StepOutcome::kFailed) {
                if (open_)
                    WhyEnded(deadline, error);
                return false;
            }
            if (done > 0)
                sent += static_cast<std::size_t>(done);
            else if (Receive(nullptr, deadline, error) != ReceiveOutcome::kData)
                return false;  // a write that waits for the peer's bytes (a renegotiation)
        }
        return true;
    }

    // With bytes null: takes the peer's TLS bytes until OpenSSL can go on.
    ReceiveOutcome Receive(std::string* bytes, Deadline deadline, std::string* error) override {
        for (;;) {
            if (bytes != nullptr) {
                char buffer[16384];
                const int got = SSL_read(ssl_.get(), buffer, sizeof buffer);
                switch (Step(got, deadline, error)) {
                    case StepOutcome::kDone:
                        received_ = true;
                        bytes->append(buffer, static_cast<std::size_t>(got));
                        return ReceiveOutcome::kData;
                    case StepOutcome::kMore:
                        break;
                    case StepOutcome::kFailed:
                        return ReceiveOutcome::kClosed;
                }
            }
            std::string raw;
            const ReceiveOutcome outcome = tcp_->Receive(&raw, deadline, error);
            if (outcome != ReceiveOutcome::kData)
                return outcome;
            BIO_write(SSL_get_rbio(ssl_.get()), raw.data(), static_cast<int>(raw.size()));
            if (bytes == nullptr)
                return ReceiveOutcome::kData;
        }
    }

  private:
    enum class StepOutcome { kDone, kMore, kFailed };

    // The stream failed under a write: the collector may have said why before it closed (an
    // alert on this station's certificate), which then replaces *error.
    void WhyEnded(Deadline deadline, std::string* error) {
        const Deadline until = std::min(deadline, Clock::now() + std::chrono::seconds(1));
        for (;;) {
            char buffer[4096];
            const int got = SSL_read(ssl_.get(), buffer, sizeof buffer);
            const int code = SSL_get_error(ssl_.get(), got);
            if (got <= 0 && code != SSL_ERROR_WANT_READ) {
                *error = FailureText(code);
                return;
            }
            std::string bytes;
            std::string ignored;
            if (got <= 0 && tcp_->Receive(&bytes, until, &ignored) != ReceiveOutcome::kData)
                return;
            BIO_write(SSL_get_rbio(ssl_.get()), bytes.data(), static_cast<int>(bytes.size()));
        }
    }

    // After an OpenSSL call that returned result: what it left to send goes out (an alert
    // too), then whether it is done, needs the peer's bytes, or failed (*error says why).
    StepOutcome Step(int result, Deadline deadline, std::string* error) {
        const int code = SSL_get_error(ssl_.get(), result);
        std::string failure;
        if (result <= 0 && code != SSL_ERROR_WANT_READ)
            failure = FailureText(code);
        if (!Flush(deadline, error) && failure.empty())
            return StepOutcome::kFailed;
        if (!failure.empty()) {
            open_ = false;  // no shutdown after a fatal error
            *error = failure;
            return StepOutcome::kFailed;
        }
        return result > 0 ? StepOutcome::kDone : StepOutcome::kMore;
    }

    std::string FailureText(int code) {
        if (code == SSL_ERROR_ZERO_RETURN) {
            ERR_clear_error();
            // The collector checks this station's name after the handshake, and ends the
            // session before a first answer when it is not one of its permitted peers.
            return received_ ? "the collector ended the TLS session"
                             : "the collector refused this station's certificate (it ended the "
                               "session at once: is this station's name one of its permitted "
                               "peers?)";
        }
        if (check_->error != X509_V_OK) {
            ERR_clear_error();
            return CheckText(*check_, settings_);
        }
        const unsigned long last = ERR_peek_last_error();
        const int reason = ERR_GET_REASON(last);
        const char* words = ERR_reason_error_string(last);
        ERR_clear_error();
        if (last != 0 && reason == SSL_R_WRONG_VERSION_NUMBER)
            return "the collector does not answer in TLS: is its port the TLS listener, not the "
                   "plain RELP one?";
        if (last != 0 && RefusesOurCertificate(reason))
            return std::string("the collector refused this station's certificate (") +
                   (words != nullptr ? words : "?") + ")";
        if (last != 0)
            return std::string("TLS with the collector failed: ") +
                   (words != nullptr ? words : "unknown error");
        return "TLS with the collector failed";
    }

    bool Flush(Deadline deadline, std::string* error) {
        BIO* out = SSL_get_wbio(ssl_.get());
        while (BIO_ctrl_pending(out) > 0) {
            char buffer[16384];
            const int got = BIO_read(out, buffer, sizeof buffer);
            if (got <= 0)
                break;
            if (!tcp_->Send(std::string(buffer, static_cast<std::size_t>(got)), deadline, error))
                return false;
        }
        return true;
    }

    std::unique_ptr<Connection> tcp_;
    ContextPointer context_;
    SslPointer ssl_;
    std::unique_ptr<PeerCheck> check_;
    const TlsSettings settings_;
    bool open_ = false;      // the handshake done, no fatal error since
    bool received_ = false;  // the collector's first bytes in the session came
};

}  // namespace

std::unique_ptr<Connection> StartTls(std::unique_ptr<Connection> tcp, const TlsSettings& settings,
                                     Deadline deadline, const std::atomic<bool>* abandon,
                                     std::string* error) {
    ERR_clear_error();
    ContextPointer context = MakeContext(settings, error);
    if (!context)
        return nullptr;
    SslPointer ssl(SSL_new(context.get()));
    BIO* in = BIO_new(BIO_s_mem());
    BIO* out = BIO_new(BIO_s_mem());
    if (!ssl || in == nullptr || out == nullptr) {
        BIO_free(in);
        BIO_free(out);
        *error = "TLS cannot start: " + OpensslReason();
        return nullptr;
    }
    SSL_set_bio(ssl.get(), in, out);
    auto check = std::make_unique<PeerCheck>();
    SSL_set_ex_data(ssl.get(), PeerCheckIndex(), check.get());
    // An address is checked against the certificate's addresses, a name against its names.
    X509_VERIFY_PARAM* param = SSL_get0_param(ssl.get());
    if (X509_VERIFY_PARAM_set1_ip_asc(param, settings.peerName.c_str()) != 1) {
        ERR_clear_error();
        X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
        if (SSL_set1_host(ssl.get(), settings.peerName.c_str()) != 1 ||
            SSL_set_tlsext_host_name(ssl.get(), settings.peerName.c_str()) != 1) {
            *error = "TLS cannot check the name " + settings.peerName + ": " + OpensslReason();
            return nullptr;
        }
    }
    SSL_set_connect_state(ssl.get());
    auto connection = std::make_unique<OpensslConnection>(
        std::move(tcp), std::move(context), std::move(ssl), std::move(check), settings);
    if (!connection->Handshake(deadline, abandon, error))
        return nullptr;
    return connection;
}
