/*
 * Decides whether the collector's certificate comes from a given CA file and is for the expected
 * name. ReadPemCertificates turns the file into a memory store, and CheckCollectorCertificate has
 * Windows build a chain, then judges the result itself: the top of the chain must be in that
 * store, whatever the system trusts. The answer is an empty string for accepted, else a message
 * for the user. The libraries behind Tls() must be loaded before either call.
 */
#include "system/tls_peer_check_win32.h"

#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

#include "system/system_error_text.h"
#include "system/tls_libraries_win32.h"
#include "system/whole_file.h"
#include "text/utf8.h"

namespace {

// The SSL policy's "the root is not trusted" waiver (wininet's SECURITY_FLAG_IGNORE_UNKNOWN_CA):
// the root is checked here against the CA file instead of the system's store.
constexpr DWORD kIgnoreUnknownCa = 0x00000100;

// Eight digits with leading zeros, so 0x20 becomes "0x00000020": ten characters and the
// terminator, which fit in the buffer.
std::string Hex(DWORD value) {
    char number[16];
    std::snprintf(number, sizeof number, "0x%08lx", static_cast<unsigned long>(value));
    return number;
}

std::wstring Wide(const std::string& utf8) {
    std::wstring wide;
    if (!DecodeUtf8(utf8, &wide))
        wide.clear();
    return wide;
}

// The name a certificate is for (its first DNS name, else its common name), for messages.
std::string CertName(PCCERT_CONTEXT cert, DWORD flags) {
    wchar_t name[512];
    const DWORD length =
        Tls().CertGetNameStringW(cert, CERT_NAME_DNS_TYPE, flags, nullptr, name, ARRAYSIZE(name));
    // The length counts the terminating null, so 1 means an empty name.
    return length > 1 ? WideToUtf8(name) : "(no name)";
}

// Compares the whole encoded certificate, not its name, so another certificate with the same
// subject does not match. The length test comes first to keep memcmp within both buffers.
bool SameCert(PCCERT_CONTEXT one, PCCERT_CONTEXT other) {
    return one->cbCertEncoded == other->cbCertEncoded &&
           std::memcmp(one->pbCertEncoded, other->pbCertEncoded, one->cbCertEncoded) == 0;
}

bool InStore(HCERTSTORE store, PCCERT_CONTEXT cert) {
    PCCERT_CONTEXT each = nullptr;
    while ((each = Tls().CertEnumCertificatesInStore(store, each)) != nullptr) {
        if (SameCert(each, cert)) {
            // The enumeration frees a context only when asked for the next one, so an early return
            // must free the current one.
            Tls().CertFreeCertificateContext(each);
            return true;
        }
    }
    return false;
}

// Frees the chain on whichever return CheckCollectorCertificate takes.
struct ChainFreer {
    void operator()(const CERT_CHAIN_CONTEXT* chain) const {
        Tls().CertFreeCertificateChain(chain);
    }
};
using Chain = std::unique_ptr<const CERT_CHAIN_CONTEXT, ChainFreer>;

}  // namespace

CertStore ReadPemCertificates(const std::filesystem::path& file, std::string* error) {
    const std::optional<std::string> text = ReadWholeFile(file);
    if (!text) {
        *error = "cannot read the CA file " + file.u8string();
        return nullptr;
    }
    CertStore store(Tls().CertOpenStore(CERT_STORE_PROV_MEMORY, 0, 0, 0, nullptr));
    int added = 0;
    static const std::string kBegin = "-----BEGIN CERTIFICATE-----";
    static const std::string kEnd = "-----END CERTIFICATE-----";
    // The search goes on one character past the last BEGIN marker, so a block that was skipped
    // does not hide the ones after it.
    for (std::size_t at = text->find(kBegin); at != std::string::npos;
         at = text->find(kBegin, at + 1)) {
        const std::size_t end = text->find(kEnd, at);
        if (end == std::string::npos)
            break;
        // The END marker is part of the block. With at = 100 and end = 1300 the length is 1300 +
        // 25 - 100 = 1225.
        const std::string block = text->substr(at, end + kEnd.size() - at);
        DWORD size = 0;
        // This first call only asks for the decoded size; a block that is not valid base64 is
        // passed over, not treated as an error for the whole file.
        if (!Tls().CryptStringToBinaryA(block.data(), static_cast<DWORD>(block.size()),
                                        CRYPT_STRING_BASE64HEADER, nullptr, &size, nullptr,
                                        nullptr))
            continue;
        std::vector<BYTE> der(size);
        if (Tls().CryptStringToBinaryA(block.data(), static_cast<DWORD>(block.size()),
                                       CRYPT_STRING_BASE64HEADER, der.data(), &size, nullptr,
                                       nullptr) &&
            Tls().CertAddEncodedCertificateToStore(store.get(), X509_ASN_ENCODING, der.data(), size,
                                                   CERT_STORE_ADD_ALWAYS, nullptr))
            ++added;
    }
    if (added == 0) {
        *error = "the CA file " + file.u8string() + " holds no PEM certificate";
        return nullptr;
    }
    return store;
}

std::string CheckCollectorCertificate(PCCERT_CONTEXT peer, HCERTSTORE caStore,
                                      const std::string& name) {
    CertStore extra(Tls().CertOpenStore(CERT_STORE_PROV_MEMORY, 0, 0, 0, nullptr));
    // Gives the chain builder the issuers it may need: the CA file's and those in the store the
    // peer's context belongs to. Being in extra lends a certificate no trust; that is decided by
    // InStore on caStore alone.
    for (HCERTSTORE from : {caStore, peer->hCertStore}) {
        PCCERT_CONTEXT each = nullptr;
        while ((each = Tls().CertEnumCertificatesInStore(from, each)) != nullptr)
            Tls().CertAddCertificateContextToStore(extra.get(), each, CERT_STORE_ADD_ALWAYS,
                                                   nullptr);
    }
    // Asks for the server usage, without which the usage test further down would have nothing to
    // report. The array is writable because the structure takes a non-const pointer.
    char serverAuth[] = szOID_PKIX_KP_SERVER_AUTH;
    char* usages[] = {serverAuth};
    CERT_CHAIN_PARA para{};
    para.cbSize = sizeof para;
    para.RequestedUsage.dwType = USAGE_MATCH_TYPE_AND;
    para.RequestedUsage.Usage.cUsageIdentifier = 1;
    para.RequestedUsage.Usage.rgpszUsageIdentifier = usages;
    // Nothing is fetched: no missing issuer from the network, no root from Windows Update.
    constexpr DWORD kOffline =
        CERT_CHAIN_CACHE_ONLY_URL_RETRIEVAL | CERT_CHAIN_DISABLE_AUTH_ROOT_AUTO_UPDATE;
    PCCERT_CHAIN_CONTEXT built = nullptr;
    // Success means only that a chain was built. An untrusted or expired one succeeds too, with
    // its problems in TrustStatus.
    if (!Tls().CertGetCertificateChain(nullptr, peer, nullptr, extra.get(), &para, kOffline,
                                       nullptr, &built))
        return "cannot check the collector's certificate: " + SystemErrorText(::GetLastError());
    const Chain chain(built);
    const CERT_SIMPLE_CHAIN* simple = chain->rgpChain[0];
    // The chain starts with the peer and ends at the highest issuer found: for peer, intermediate
    // and root, cElement is 3 and top is element 2.
    PCCERT_CONTEXT top = simple->rgpElement[simple->cElement - 1]->pCertContext;
    // These bits sum up the whole chain, so a problem may lie with an issuer and not with the
    // peer.
    const DWORD status = chain->TrustStatus.dwErrorStatus;
    const std::string whose = "the collector's certificate (" + CertName(peer, 0) + ")";
    constexpr DWORD kBroken = CERT_TRUST_IS_NOT_SIGNATURE_VALID | CERT_TRUST_IS_PARTIAL_CHAIN |
                              CERT_TRUST_IS_CYCLIC | CERT_TRUST_INVALID_BASIC_CONSTRAINTS;
    // The top must be, byte for byte, a certificate from the CA file; a root that only the system
    // trusts is refused. A file with just an intermediate is not enough either, since the chain is
    // then partial or ends at a root outside the file.
    if ((status & kBroken) != 0 || !InStore(caStore, top))
        return whose + " is not from the CA (it was issued by " +
               CertName(peer, CERT_NAME_ISSUER_FLAG) + ")";
    if ((status & CERT_TRUST_IS_NOT_TIME_VALID) != 0)
        return whose + " or its CA has expired or is not valid yet";
    if ((status & CERT_TRUST_IS_REVOKED) != 0)
        return whose + " is revoked";
    if ((status & CERT_TRUST_IS_NOT_VALID_FOR_USAGE) != 0)
        return whose + " is not for a server";
    // No revocation lists come with a private CA; an untrusted root is this CA itself.
    constexpr DWORD kAllowed = CERT_TRUST_IS_UNTRUSTED_ROOT | CERT_TRUST_REVOCATION_STATUS_UNKNOWN |
                               CERT_TRUST_IS_OFFLINE_REVOCATION;
    // Catches whatever the tests above did not name. Status 0x60 (untrusted root, revocation
    // unknown) leaves 0 and passes; 0x22 leaves 0x2 and is refused.
    if ((status & ~kAllowed) != 0)
        return whose + " is not accepted (chain status " + Hex(status) + ")";
    std::wstring server = Wide(name);
    SSL_EXTRA_CERT_CHAIN_POLICY_PARA ssl{};
    ssl.cbSize = sizeof ssl;
    ssl.dwAuthType = AUTHTYPE_SERVER;
    // Waives the root check in the SSL policy, which would refuse a private CA. This relies on the
    // InStore test above: without that, a chain to any root would get through.
    ssl.fdwChecks = kIgnoreUnknownCa;
    ssl.pwszServerName = server.data();
    CERT_CHAIN_POLICY_PARA policy{};
    policy.cbSize = sizeof policy;
    policy.dwFlags =
        CERT_CHAIN_POLICY_ALLOW_UNKNOWN_CA_FLAG | CERT_CHAIN_POLICY_IGNORE_ALL_REV_UNKNOWN_FLAGS;
    policy.pvExtraPolicyPara = &ssl;
    CERT_CHAIN_POLICY_STATUS verdict{};
    verdict.cbSize = sizeof verdict;
    // The return value says only whether the policy could be run; its finding is in
    // verdict.dwError, so both must be looked at.
    if (!Tls().CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_SSL, chain.get(), &policy,
                                                &verdict))
        return "cannot check the collector's certificate: " + SystemErrorText(::GetLastError());
    // A wrong name gets its own message, since it points to the configured name or the wrong
    // machine and not to the CA.
    if (verdict.dwError == static_cast<DWORD>(CERT_E_CN_NO_MATCH))
        return whose + " is for another name, not " + name;
    if (verdict.dwError != 0)
        return whose + " is not accepted: " + SystemErrorText(verdict.dwError);
    return "";
}
