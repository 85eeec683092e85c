// TLS with Schannel (SSPI): the handshake and the records go through the TCP connection the
// caller made, so every wait keeps the caller's deadline. Schannel checks nothing about the
// collector itself (manual validation): its chain is built here to the CA of caFile alone,
// and its name is checked by the system's SSL policy.
#define SECURITY_WIN32
#define SCHANNEL_USE_BLACKLISTS
#include <winsock2.h>
#include <windows.h>
#include <winternl.h>
#include <wincrypt.h>
#include <schannel.h>
#include <security.h>
#include <sspi.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "system/system_error_text.h"
#include "system/tls_connection.h"
#include "system/tls_libraries_win32.h"
#include "system/tls_own_certificate_win32.h"
#include "system/tls_peer_check_win32.h"
#include "text/utf8.h"

namespace {

// Text that is not valid UTF-8 gives an empty string; Handshake then passes Schannel no target
// name.
std::wstring Wide(const std::string& utf8) {
    std::wstring wide;
    if (!DecodeUtf8(utf8, &wide))
        wide.clear();
    return wide;
}

// Always eight digits after "0x", so ten characters and the terminator fit in number.
std::string Hex(DWORD value) {
    char number[16];
    std::snprintf(number, sizeof number, "0x%08lx", static_cast<unsigned long>(value));
    return number;
}

// The system's text for an SSPI status with its number, which is what people search for
// (Wine has no text for some).
std::string StatusText(SECURITY_STATUS status) {
    const std::string number = Hex(static_cast<DWORD>(status));
    const std::string text = SystemErrorText(static_cast<DWORD>(status));
    // SystemErrorText falls back to "system error " and a decimal number. The prefix shows that
    // case, and the hexadecimal number takes its place; changing the fallback's wording there
    // breaks this test.
    return text.rfind("system error ", 0) == 0 ? std::string("error ") + number
                                               : text + " (" + number + ")";
}

// own may be null, and then no certificate is offered. On true the caller has a credentials handle
// to free.
bool AcquireCredentials(PCCERT_CONTEXT own, CredHandle* credentials, std::string* error) {
    PCCERT_CONTEXT certs[] = {own};
    // With manual validation Schannel accepts whatever certificate the collector shows, so Start
    // has to check it. The second flag keeps Schannel from choosing a client certificate by
    // itself, and the third leaves out weak ciphers.
    const DWORD flags =
        SCH_CRED_MANUAL_CRED_VALIDATION | SCH_CRED_NO_DEFAULT_CREDS | SCH_USE_STRONG_CRYPTO;
    // TLS 1.2 at least; SCH_CREDENTIALS (Windows 10 1809 on, needed for TLS 1.3) first, the
    // older SCHANNEL_CRED where the system does not know it.
    TLS_PARAMETERS tls{};
    // This field names what is switched off, so the complement of the two wanted versions disables
    // everything else. The older structure below names what is switched on.
    tls.grbitDisabledProtocols = ~static_cast<DWORD>(SP_PROT_TLS1_2_CLIENT | SP_PROT_TLS1_3_CLIENT);
    SCH_CREDENTIALS current{};
    current.dwVersion = SCH_CREDENTIALS_VERSION;
    // A count of 0 keeps Schannel from reading the null entry in certs.
    current.cCreds = own != nullptr ? 1 : 0;
    current.paCred = certs;
    current.dwFlags = flags;
    current.cTlsParameters = 1;
    current.pTlsParameters = &tls;
    SECURITY_STATUS status = Tls().sspi->AcquireCredentialsHandleW(
        nullptr, const_cast<wchar_t*>(UNISP_NAME_W), SECPKG_CRED_OUTBOUND, nullptr, &current,
        nullptr, nullptr, credentials, nullptr);
    if (status == SEC_E_OK)
        return true;
    // Tried after any failure of the first form, not only an unknown structure, so the error text
    // carries the status of this second attempt. A connection made this way offers TLS 1.2 only.
    SCHANNEL_CRED older{};
    older.dwVersion = SCHANNEL_CRED_VERSION;
    older.cCreds = current.cCreds;
    older.paCred = certs;
    older.grbitEnabledProtocols = SP_PROT_TLS1_2_CLIENT;
    older.dwFlags = flags;
    status = Tls().sspi->AcquireCredentialsHandleW(nullptr, const_cast<wchar_t*>(UNISP_NAME_W),
                                                   SECPKG_CRED_OUTBOUND, nullptr, &older, nullptr,
                                                   nullptr, credentials, nullptr);
    if (status == SEC_E_OK)
        return true;
    *error = "Schannel refuses our certificate: " + StatusText(status);
    return false;
}

// Used for the refusal in Start, when neither TLS 1.2 nor 1.3 was agreed; a protocol not listed
// here is shown by its bits.
std::string ProtocolName(DWORD protocol) {
    if ((protocol & SP_PROT_TLS1_1_CLIENT) != 0)
        return "TLS 1.1";
    if ((protocol & SP_PROT_TLS1_0_CLIENT) != 0)
        return "TLS 1.0";
    if ((protocol & SP_PROT_SSL3_CLIENT) != 0)
        return "SSL 3.0";
    return "protocol " + Hex(protocol);
}

// Shared by the handshake, Renegotiate and SayGoodbye. ISC_REQ_ALLOCATE_MEMORY makes Schannel
// allocate the output tokens, so each has to go back through FreeContextBuffer.
// ISC_REQ_USE_SUPPLIED_CREDS makes it report a request for a certificate to Handshake instead of
// picking one itself.
constexpr DWORD kContextFlags = ISC_REQ_SEQUENCE_DETECT | ISC_REQ_REPLAY_DETECT |
                                ISC_REQ_CONFIDENTIALITY | ISC_REQ_ALLOCATE_MEMORY | ISC_REQ_STREAM |
                                ISC_REQ_EXTENDED_ERROR | ISC_REQ_USE_SUPPLIED_CREDS;

// What a failed handshake step means, in words. A fatal alert from the collector comes back
// as SEC_E_ILLEGAL_MESSAGE (Wine: SEC_E_INTERNAL_ERROR); a collector that requires a
// certificate from its CA sends one when ours is not.
std::string HandshakeFailureText(SECURITY_STATUS status) {
    switch (status) {
        case SEC_E_ILLEGAL_MESSAGE:
        case SEC_E_INTERNAL_ERROR:
        case SEC_E_CERT_UNKNOWN:
        case SEC_E_UNKNOWN_CREDENTIALS:
        case SEC_E_NO_CREDENTIALS:
            return "the collector refused the TLS handshake (does it speak TLS 1.2 or newer? is "
                   "our certificate from its CA?): " +
                   StatusText(status);
        case SEC_E_ALGORITHM_MISMATCH:
            return "the collector offers no TLS 1.2 or newer, or no cipher we share: " +
                   StatusText(status);
        default:
            return "the TLS handshake failed: " + StatusText(status);
    }
}

// A record that cannot be opened after the handshake: with TLS 1.3 the collector's verdict on
// our certificate comes after our last handshake message, so it arrives here.
std::string RecordFailureText(SECURITY_STATUS status) {
    if (status == SEC_E_ILLEGAL_MESSAGE || status == SEC_E_INTERNAL_ERROR ||
        status == SEC_E_CERT_UNKNOWN)
        return "the collector refused the TLS stream (is our certificate from its CA?): " +
               StatusText(status);
    return "TLS cannot open a record: " + StatusText(status);
}

// A Connection that seals and opens TLS records over another Connection. Start must succeed before
// Send or Receive is used: it makes the context and reads the record sizes. The handshake, Receive
// and Renegotiate share incoming_, which holds the bytes read from the collector but not yet
// consumed. Bytes left over from one step are the beginning of the next, so none of them may drop
// the rest.
class SchannelConnection : public Connection {
  public:
    SchannelConnection(std::unique_ptr<Connection> tcp, OwnCertificate own)
        : tcp_(std::move(tcp)), own_(std::move(own)) {}

    ~SchannelConnection() override {
        // The flags tell how far Start came. The context goes before the credentials it was made
        // with, and the goodbye comes first because it needs both, along with tcp_, which is
        // destroyed only after this body.
        if (haveContext_) {
            SayGoodbye();
            Tls().sspi->DeleteSecurityContext(&context_);
        }
        if (haveCredentials_)
            Tls().sspi->FreeCredentialsHandle(&credentials_);
    }

    // Local causes come first: a missing name, an unreadable CA file or refused credentials end
    // the attempt before a byte goes to the collector. The checks after the handshake have to pass
    // before StartTls gives the connection to its caller, so no application data is sent ahead of
    // them.
    bool Start(const TlsSettings& settings, Deadline deadline, const std::atomic<bool>* abandon,
               std::string* error) {
        if (settings.peerName.empty()) {
            *error = "no name to check the collector's certificate against";
            return false;
        }
        std::string caError;
        const CertStore cas = ReadPemCertificates(settings.caFile, &caError);
        if (!cas) {
            *error = caError;
            return false;
        }
        if (!AcquireCredentials(own_.cert.get(), &credentials_, error))
            return false;
        // Set at once, so that the destructor frees the handle even when the handshake fails.
        haveCredentials_ = true;
        if (!Handshake(Wide(settings.peerName), deadline, abandon, error))
            return false;
        // Where the system ignores the disabled protocols (Wine does), an older one that was
        // agreed is refused here, before a byte of ours goes through it.
        SecPkgContext_ConnectionInfo agreed{};
        if (Tls().sspi->QueryContextAttributesW(&context_, SECPKG_ATTR_CONNECTION_INFO, &agreed) !=
            SEC_E_OK) {
            *error = "TLS tells no protocol for the connection";
            return false;
        }
        if ((agreed.dwProtocol & (SP_PROT_TLS1_2_CLIENT | SP_PROT_TLS1_3_CLIENT)) == 0) {
            *error = "the collector speaks only a TLS older than TLS 1.2 (" +
                     ProtocolName(agreed.dwProtocol) + ")";
            return false;
        }
        // Send lays out its buffer and cuts its data by these sizes, so they must be known before
        // the first Send.
        if (Tls().sspi->QueryContextAttributesW(&context_, SECPKG_ATTR_STREAM_SIZES, &sizes_) !=
            SEC_E_OK) {
            *error = "TLS gives no record sizes";
            return false;
        }
        PCCERT_CONTEXT peer = nullptr;
        const SECURITY_STATUS status =
            Tls().sspi->QueryContextAttributesW(&context_, SECPKG_ATTR_REMOTE_CERT_CONTEXT, &peer);
        if (status != SEC_E_OK || peer == nullptr) {
            *error = "the collector showed no certificate";
            return false;
        }
        // The query hands over a certificate context that the caller must release; held takes it
        // on for the rest of the function.
        const Cert held(peer);
        *error = CheckCollectorCertificate(peer, cas.get(), settings.peerName);
        // The check returns its complaint as text, and an empty text means the certificate passed.
        return error->empty();
    }

    // Cuts bytes into records of at most cbMaximumMessage and sends them one by one. On false,
    // earlier records may already have gone out. Empty input sends nothing and succeeds.
    bool Send(const std::string& bytes, Deadline deadline, std::string* error) override {
        std::size_t done = 0;
        while (done < bytes.size()) {
            const std::size_t chunk =
                std::min<std::size_t>(bytes.size() - done, sizes_.cbMaximumMessage);
            // EncryptMessage works in place on header, data and trailer, so they lie next to each
            // other in one string. With a header of 13, a chunk of 100 and a trailer of 16, the
            // data starts at 13, the trailer at 113, and the record has 129 bytes.
            std::string record(sizes_.cbHeader + chunk + sizes_.cbTrailer, '\0');
            std::memcpy(&record[sizes_.cbHeader], bytes.data() + done, chunk);
            SecBuffer parts[4] = {
                {sizes_.cbHeader, SECBUFFER_STREAM_HEADER, &record[0]},
                {static_cast<ULONG>(chunk), SECBUFFER_DATA, &record[sizes_.cbHeader]},
                {sizes_.cbTrailer, SECBUFFER_STREAM_TRAILER, &record[sizes_.cbHeader + chunk]},
                {0, SECBUFFER_EMPTY, nullptr}};
            SecBufferDesc message{SECBUFFER_VERSION, 4, parts};
            const SECURITY_STATUS status = Tls().sspi->EncryptMessage(&context_, 0, &message, 0);
            if (status != SEC_E_OK) {
                *error = "TLS cannot seal a record: " + StatusText(status);
                return false;
            }
            // Schannel sets the sizes it really used, and the trailer can be shorter than the room
            // kept for it. The unused end must not be sent, or the collector would take it for the
            // start of the next record.
            record.resize(parts[0].cbBuffer + parts[1].cbBuffer + parts[2].cbBuffer);
            if (!tcp_->Send(record, deadline, error))
                return false;
            done += chunk;
        }
        return true;
    }

    ReceiveOutcome Receive(std::string* bytes, Deadline deadline, std::string* error) override {
        for (;;) {
            // Held bytes come before the network: the last read, or the handshake, may have
            // brought a whole record already, and waiting for more could then last until the
            // deadline. kTimeOut from Open only means that the record is not complete yet.
            if (!incoming_.empty()) {
                const ReceiveOutcome outcome = Open(bytes, deadline, error);
                if (outcome != ReceiveOutcome::kTimeOut)
                    return outcome;
            }
            // New bytes are added behind the partial record. When the deadline passes, that part
            // stays in incoming_ for the next call.
            const ReceiveOutcome read = tcp_->Receive(&incoming_, deadline, error);
            if (read == ReceiveOutcome::kTimeOut)
                return read;
            if (read == ReceiveOutcome::kClosed) {
                *error = "the TLS stream ended: " + *error;
                return read;
            }
        }
    }

  private:
    // Decrypts the records that are whole in incoming_. kTimeOut: more bytes are needed.
    ReceiveOutcome Open(std::string* bytes, Deadline deadline, std::string* error) {
        bool got = false;
        while (!incoming_.empty()) {
            // DecryptMessage works in place and rewrites these entries: afterwards their types
            // tell which holds the plain text and which the bytes behind the record, and their
            // pointers lead into incoming_.
            SecBuffer parts[4] = {
                {static_cast<ULONG>(incoming_.size()), SECBUFFER_DATA, &incoming_[0]},
                {0, SECBUFFER_EMPTY, nullptr},
                {0, SECBUFFER_EMPTY, nullptr},
                {0, SECBUFFER_EMPTY, nullptr}};
            SecBufferDesc message{SECBUFFER_VERSION, 4, parts};
            const SECURITY_STATUS status =
                Tls().sspi->DecryptMessage(&context_, &message, 0, nullptr);
            // The partial record stays untouched in incoming_. Data from records opened earlier in
            // this loop is still returned below.
            if (status == SEC_E_INCOMPLETE_MESSAGE)
                break;
            if (status == SEC_I_CONTEXT_EXPIRED) {
                *error = "the collector ended the TLS stream";
                return ReceiveOutcome::kClosed;
            }
            if (status != SEC_E_OK && status != SEC_I_RENEGOTIATE) {
                *error = RecordFailureText(status);
                return ReceiveOutcome::kClosed;
            }
            // Copied out first, because the parts point into incoming_, which is replaced after
            // the loop. If 300 bytes are held and the first record takes 120, extra gets the other
            // 180 and the next pass opens those.
            std::string extra;
            for (const SecBuffer& part : parts) {
                if (part.BufferType == SECBUFFER_DATA && part.cbBuffer > 0) {
                    bytes->append(static_cast<const char*>(part.pvBuffer), part.cbBuffer);
                    got = true;
                }
                if (part.BufferType == SECBUFFER_EXTRA)
                    extra.assign(static_cast<const char*>(part.pvBuffer), part.cbBuffer);
            }
            incoming_ = std::move(extra);
            // TLS 1.3 messages after the handshake (tickets, key updates) go back to Schannel.
            if (status == SEC_I_RENEGOTIATE && !Renegotiate(deadline, error))
                return ReceiveOutcome::kClosed;
        }
        // A record without application data, such as a session ticket, leaves got false, so
        // Receive goes on reading instead of returning no bytes as data.
        return got ? ReceiveOutcome::kData : ReceiveOutcome::kTimeOut;
    }

    // Gives the bytes left in incoming_ to Schannel on the existing context and sends its answer,
    // if there is one. The token goes out before the status is judged, so an alert still reaches
    // the collector.
    bool Renegotiate(Deadline deadline, std::string* error) {
        SecBuffer input[2] = {{static_cast<ULONG>(incoming_.size()), SECBUFFER_TOKEN,
                               incoming_.empty() ? nullptr : &incoming_[0]},
                              {0, SECBUFFER_EMPTY, nullptr}};
        SecBufferDesc inputs{SECBUFFER_VERSION, 2, input};
        SecBuffer output{0, SECBUFFER_TOKEN, nullptr};
        SecBufferDesc outputs{SECBUFFER_VERSION, 1, &output};
        ULONG attributes = 0;
        const SECURITY_STATUS status = Tls().sspi->InitializeSecurityContextW(
            &credentials_, &context_, nullptr, kContextFlags, 0, 0, &inputs, 0, nullptr, &outputs,
            &attributes, nullptr);
        if (!SendToken(&output, deadline, error))
            return false;
        if (status != SEC_E_OK && status != SEC_I_CONTINUE_NEEDED) {
            *error = RecordFailureText(status);
            return false;
        }
        // The second buffer now tells how many bytes at the end were not used: with 500 held and
        // 200 left over, substr(300) keeps those 200. Otherwise everything was consumed.
        if (input[1].BufferType == SECBUFFER_EXTRA)
            incoming_ = incoming_.substr(incoming_.size() - input[1].cbBuffer);
        else
            incoming_.clear();
        return true;
    }

    // Sends whatever token Schannel produced; frees it.
    bool SendToken(SecBuffer* token, Deadline deadline, std::string* error) {
        // No token means there is nothing to say, which counts as success.
        if (token->pvBuffer == nullptr)
            return true;
        // Copied so that Schannel's buffer can be freed before the send, whatever the send
        // returns.
        const std::string bytes(static_cast<const char*>(token->pvBuffer), token->cbBuffer);
        Tls().sspi->FreeContextBuffer(token->pvBuffer);
        token->pvBuffer = nullptr;
        return bytes.empty() || tcp_->Send(bytes, deadline, error);
    }

    // Appends what the collector sends to incoming_, in slices so that *abandon is seen.
    bool ReadMore(Deadline deadline, const std::atomic<bool>* abandon, std::string* error) {
        // True means that some bytes came, not a whole message; Handshake finds out by trying
        // them. A slice that times out just goes round again, to look at the flag and the
        // deadline.
        for (;;) {
            if (abandon != nullptr && *abandon) {
                *error = "stopped during the TLS handshake";
                return false;
            }
            if (std::chrono::steady_clock::now() >= deadline) {
                *error = "no answer from the collector during the TLS handshake (timed out)";
                return false;
            }
            std::string why;
            const ReceiveOutcome read = tcp_->Receive(&incoming_, NextSlice(deadline), &why);
            if (read == ReceiveOutcome::kData)
                return true;
            if (read == ReceiveOutcome::kClosed) {
                *error =
                    "the stream ended during the TLS handshake (the collector refused "
                    "us?): " +
                    why;
                return false;
            }
        }
    }

    // Each pass gives Schannel the held bytes, sends the token it produces, keeps the bytes it did
    // not use and reads more when none are left. The first pass has no context and no input, and
    // yields the opening message. Returns true only after the last token has been sent.
    bool Handshake(const std::wstring& server, Deadline deadline, const std::atomic<bool>* abandon,
                   std::string* error) {
        wchar_t* target = server.empty() ? nullptr : const_cast<wchar_t*>(server.c_str());
        bool first = true;
        int askedAgain = 0;  // the collector asking for a certificate once more
        for (;;) {
            SecBuffer input[2] = {{static_cast<ULONG>(incoming_.size()), SECBUFFER_TOKEN,
                                   incoming_.empty() ? nullptr : &incoming_[0]},
                                  {0, SECBUFFER_EMPTY, nullptr}};
            SecBufferDesc inputs{SECBUFFER_VERSION, 2, input};
            SecBuffer output{0, SECBUFFER_TOKEN, nullptr};
            SecBufferDesc outputs{SECBUFFER_VERSION, 1, &output};
            ULONG attributes = 0;
            const SECURITY_STATUS status = Tls().sspi->InitializeSecurityContextW(
                &credentials_, first ? nullptr : &context_, target, kContextFlags, 0, 0,
                first ? nullptr : &inputs, 0, &context_, &outputs, &attributes, nullptr);
            // From here there is a context to delete, even if the handshake fails later.
            if (first && (status == SEC_I_CONTINUE_NEEDED || status == SEC_E_OK))
                haveContext_ = true;
            first = false;
            // Nothing was consumed, so incoming_ is kept whole, grows by the next read and is
            // offered again from its beginning.
            if (status == SEC_E_INCOMPLETE_MESSAGE) {
                if (output.pvBuffer != nullptr)
                    Tls().sspi->FreeContextBuffer(output.pvBuffer);
                if (!ReadMore(deadline, abandon, error))
                    return false;
                continue;
            }
            // On a failure the token is an alert for the collector: it goes out first.
            std::string sendError;
            // The send has its own error text, because a failed status says more about the cause
            // than a send that failed along with it.
            const bool sent = SendToken(&output, deadline, &sendError);
            if (status != SEC_E_OK && status != SEC_I_CONTINUE_NEEDED &&
                status != SEC_I_INCOMPLETE_CREDENTIALS) {
                *error = HandshakeFailureText(status);
                return false;
            }
            if (!sent) {
                *error = "the TLS handshake cannot reach the collector: " + sendError;
                return false;
            }
            // Asked for a certificate: Schannel answers with ours, or with none, once called again
            // on the same bytes.
            if (status == SEC_I_INCOMPLETE_CREDENTIALS) {
                // The first request passes, since 1 is not above 1, and the same bytes are offered
                // again with incoming_ unchanged. A second in a row makes it 2 and ends what would
                // otherwise be an endless loop.
                if (++askedAgain > 1) {
                    *error = "the collector asks for a certificate and Schannel gives none of ours";
                    return false;
                }
                continue;
            }
            askedAgain = 0;
            // The unused tail may be the next handshake message or, once the status is SEC_E_OK,
            // the collector's first records, which Receive then opens. With 900 bytes held and 150
            // unused, substr(750) keeps the tail.
            if (input[1].BufferType == SECBUFFER_EXTRA)
                incoming_ = incoming_.substr(incoming_.size() - input[1].cbBuffer);
            else
                incoming_.clear();
            if (status == SEC_E_OK)
                return true;
            // Left-over bytes are tried before waiting, as they may already hold the next message
            // whole.
            if (status == SEC_I_CONTINUE_NEEDED && incoming_.empty() &&
                !ReadMore(deadline, abandon, error))
                return false;
        }
    }

    // The close_notify alert, so that the collector sees an orderly end; best effort.
    void SayGoodbye() {
        // The control token only marks the context as shutting down; the
        // InitializeSecurityContextW call that follows, without input, produces the alert itself.
        DWORD kind = SCHANNEL_SHUTDOWN;
        SecBuffer control{sizeof kind, SECBUFFER_TOKEN, &kind};
        SecBufferDesc controls{SECBUFFER_VERSION, 1, &control};
        if (Tls().sspi->ApplyControlToken(&context_, &controls) != SEC_E_OK)
            return;
        SecBuffer output{0, SECBUFFER_TOKEN, nullptr};
        SecBufferDesc outputs{SECBUFFER_VERSION, 1, &output};
        ULONG attributes = 0;
        Tls().sspi->InitializeSecurityContextW(&credentials_, &context_, nullptr, kContextFlags, 0,
                                               0, nullptr, 0, nullptr, &outputs, &attributes,
                                               nullptr);
        std::string ignored;
        // The destructor waits for this, so the time is short and a failure is ignored.
        SendToken(&output, std::chrono::steady_clock::now() + std::chrono::milliseconds(500),
                  &ignored);
    }

    std::unique_ptr<Connection> tcp_;
    // Held for the connection's whole life, not just for the call that makes the credentials.
    OwnCertificate own_;
    CredHandle credentials_{};
    CtxtHandle context_{};
    bool haveCredentials_ = false;
    bool haveContext_ = false;
    // All zero until Start has asked for them.
    SecPkgContext_StreamSizes sizes_{};
    std::string incoming_;  // sealed bytes from the collector not yet opened
};

}  // namespace

std::unique_ptr<Connection> StartTls(std::unique_ptr<Connection> tcp, const TlsSettings& settings,
                                     Deadline deadline, const std::atomic<bool>* abandon,
                                     std::string* error) {
    // Comes first, because the calls to Schannel in this file go through the table that Tls()
    // returns.
    if (!LoadTlsLibraries(error))
        return nullptr;
    OwnCertificate own;
    // Without a certFile own stays empty, and the handshake goes ahead with no certificate to
    // show.
    if (!settings.certFile.empty() && !ReadOwnCertificate(settings.certFile, &own, error))
        return nullptr;
    // Takes over tcp. If Start fails, the connection is destroyed on return and the TCP connection
    // with it, so the caller needs a new one for another attempt.
    auto connection = std::make_unique<SchannelConnection>(std::move(tcp), std::move(own));
    if (!connection->Start(settings, deadline, abandon, error))
        return nullptr;
    return connection;
}
