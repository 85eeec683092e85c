#pragma once
// What OpenSSL's check of the collector's certificate found, kept from its verify callback,
// and the words for it and for the collector's alerts.

#include <openssl/ssl.h>

#include <string>

// What the check of the peer's certificate found first, for the words of the error.
struct PeerCheck {
    int error = X509_V_OK;
    std::string names;   // the names the peer's own certificate carries
    std::string issuer;  // who issued it
    std::string notAfter;
    std::string notBefore;
};

// Has NoteCheck keep what it finds for ssl in *check (which must outlive the handshake).
void KeepPeerCheck(SSL* ssl, PeerCheck* check);
// The verify callback: keeps what the first failing check found; OpenSSL's verdict stands.
int NoteCheck(int preverified, X509_STORE_CTX* store);
// "the collector's certificate is for X, not Y", "... is not from the line CA (ca.pem): ...".
std::string PeerCheckText(const PeerCheck& check, const std::string& caName,
                          const std::string& peerName);
// Whether an alert the collector sent says it refused this side's certificate.
bool RefusesOurCertificate(int reason);
