/*
 * Turns a failed certificate check into a sentence for the user. KeepPeerCheck ties a PeerCheck to
 * the SSL object and has to run before the handshake; during verification OpenSSL calls NoteCheck,
 * which finds that record and fills in the first error with the peer's names, issuer and dates.
 * PeerCheckText later words the record. RefusesOurCertificate covers the other direction, where
 * the peer's alert rejects the certificate of this side.
 */
#include "system/openssl_peer_check.h"

#include <arpa/inet.h>
#include <openssl/x509v3.h>

#include <ctime>

namespace {

std::string Utf8Of(const ASN1_STRING* text) {
    unsigned char* utf8 = nullptr;
    // OpenSSL allocates the buffer on success, hence the OPENSSL_free after copying; a negative
    // length means there is nothing to free.
    const int length = ASN1_STRING_to_UTF8(&utf8, text);
    if (length < 0)
        return std::string();
    std::string result(reinterpret_cast<const char*>(utf8), static_cast<std::size_t>(length));
    OPENSSL_free(utf8);
    return result;
}

std::string NameText(const X509_NAME* name) {
    char text[256];
    // Writes the slash form, such as /O=Plant/CN=Root, cut where needed to 255 characters and a
    // closing zero.
    X509_NAME_oneline(name, text, sizeof text);
    return text;
}

std::string TimeText(const ASN1_TIME* time) {
    std::tm parts{};
    // Null is tested first because ASN1_TIME_to_tm takes it to mean the current time, which would
    // put a false date into the message.
    if (time == nullptr || ASN1_TIME_to_tm(time, &parts) != 1)
        return "?";
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M UTC", &parts);
    return text;
}

std::string AddressText(const ASN1_OCTET_STRING* address) {
    const int length = ASN1_STRING_length(address);
    char text[INET6_ADDRSTRLEN] = "?";
    // Four bytes are an IPv4 address and sixteen an IPv6 one; inet_ntop would misread other
    // lengths, so they stay "?".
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
    // Without the extension the pointer is null; its count is then -1, the loop does not run, and
    // the free below accepts null.
    for (int i = 0; i < sk_GENERAL_NAME_num(alternatives); ++i) {
        const GENERAL_NAME* name = sk_GENERAL_NAME_value(alternatives, i);
        if (name->type == GEN_DNS) {
            add(Utf8Of(name->d.dNSName));
        } else if (name->type == GEN_IPADD) {
            add(AddressText(name->d.iPAddress));
        }
    }
    GENERAL_NAMES_free(alternatives);
    // A certificate whose alternative names are all of other kinds, such as e-mail addresses, also
    // goes on to the common name.
    if (!names.empty())
        return names;
    const X509_NAME* subject = X509_get_subject_name(certificate);
    const int index = X509_NAME_get_index_by_NID(subject, NID_commonName, -1);
    if (index < 0)
        return "no name";
    return Utf8Of(X509_NAME_ENTRY_get_data(X509_NAME_get_entry(subject, index)));
}

int PeerCheckIndex() {
    // Reserved once for the process, on first use. KeepPeerCheck and NoteCheck must use the same
    // slot; a fresh index at each call would lose the pointer.
    static const int index = SSL_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
    return index;
}

}  // namespace

int NoteCheck(int preverified, X509_STORE_CTX* store) {
    auto* ssl =
        static_cast<SSL*>(X509_STORE_CTX_get_ex_data(store, SSL_get_ex_data_X509_STORE_CTX_idx()));
    // Null when KeepPeerCheck was not called for this connection; the verdict then passes through
    // with nothing recorded.
    auto* check = static_cast<PeerCheck*>(SSL_get_ex_data(ssl, PeerCheckIndex()));
    // OpenSSL also calls this for checks that pass, with preverified 1. Only the first failure is
    // kept, so the record has to start with error at X509_V_OK.
    if (preverified == 0 && check != nullptr && check->error == X509_V_OK) {
        check->error = X509_STORE_CTX_get_error(store);
        // This is the peer's own certificate, whichever link of the chain the check stopped at.
        X509* peer = X509_STORE_CTX_get0_cert(store);
        if (peer != nullptr) {
            check->names = NamesOf(peer);
            check->issuer = NameText(X509_get_issuer_name(peer));
            check->notBefore = TimeText(X509_get0_notBefore(peer));
            check->notAfter = TimeText(X509_get0_notAfter(peer));
        }
    }
    // Returned unchanged: a 1 in place of 0 would let the handshake go on with a refused
    // certificate.
    return preverified;
}

void KeepPeerCheck(SSL* ssl, PeerCheck* check) {
    // Only the pointer is stored and nothing frees it here, so the record must stay alive for as
    // long as this SSL may verify a certificate.
    SSL_set_ex_data(ssl, PeerCheckIndex(), check);
}

std::string PeerCheckText(const PeerCheck& check, const std::string& caName,
                          const std::string& peerName) {
    const std::string& ca = caName;
    switch (check.error) {
        case X509_V_ERR_HOSTNAME_MISMATCH:
        case X509_V_ERR_IP_ADDRESS_MISMATCH:
            return "the collector's certificate is for " + check.names + ", not " + peerName;
        // These codes share one message: no valid chain leads from the certificate to the CA file.
        // Naming the issuer shows which CA it came from instead.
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
            // The remaining codes keep OpenSSL's own wording, so a rare failure still gives its
            // cause.
            return std::string("the collector's certificate is refused: ") +
                   X509_verify_cert_error_string(check.error);
    }
}

bool RefusesOurCertificate(int reason) {
    // Takes the bare reason number, not a whole packed OpenSSL error code. Despite the SSLV3 in
    // their names, these alerts are also what TLS 1.2 and 1.3 peers send. Under TLS 1.3 the client
    // finishes its handshake before the server has judged its certificate, so such an alert may
    // first show up on a later read.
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
