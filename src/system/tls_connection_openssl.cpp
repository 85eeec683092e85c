// TLS with OpenSSL over a Connection: OpenSSL reads from and writes to two memory BIOs, and
// this file moves the bytes between them and the connection, so every wait is the
// connection's own, with the caller's deadline. The peer's certificate must chain to the CA
// file alone (never the system's store) and carry the peer's name; TLS 1.2 at least.

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <algorithm>

#include "system/tls_connection.h"
#include "system/openssl_client_context.h"
#include "system/openssl_peer_check.h"

namespace {

using Clock = std::chrono::steady_clock;

struct SslFree {
    void operator()(SSL* ssl) const { SSL_free(ssl); }
};
using SslPointer = std::unique_ptr<SSL, SslFree>;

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
            return PeerCheckText(*check_, FileName(settings_.caFile), settings_.peerName);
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
    ContextPointer context = MakeClientContext(settings, error);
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
    KeepPeerCheck(ssl.get(), check.get());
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
