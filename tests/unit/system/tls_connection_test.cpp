// StartTls over a scripted connection: the handshake's bytes go to the connection, every wait
// keeps the caller's deadline and the abandon flag, and each way it fails is said in words
// that name the file or the peer.

#include "system/tls_connection.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "../image/temp_dir.h"

namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;
using Clock = std::chrono::steady_clock;

// A self-signed certificate (CN=station.test, valid for a century) with its key, the same
// key under a password, and a key of another pair.
const char kCertificate[] = R"(-----BEGIN CERTIFICATE-----
MIIBhDCCASugAwIBAgIUf85b3WSjQ+wue1pCpnjV8FQrxpcwCgYIKoZIzj0EAwIw
FzEVMBMGA1UEAwwMc3RhdGlvbi50ZXN0MCAXDTI3MDEwNDIyNDQxMFoYDzIxMjYx
MjExMjI0NDEwWjAXMRUwEwYDVQQDDAxzdGF0aW9uLnRlc3QwWTATBgcqhkjOPQIB
BggqhkjOPQMBBwNCAASfryx0oNTh5JigJyJmujSinObcj+HjEksMNCIcefRtDkWw
MTitUrByLkwBRAtNMGmaByMe7ewX66n/6fqRl0rUo1MwUTAdBgNVHQ4EFgQUAJI/
x3BlqmyzSPw7OiXkgh8PrNQwHwYDVR0jBBgwFoAUAJI/x3BlqmyzSPw7OiXkgh8P
rNQwDwYDVR0TAQH/BAUwAwEB/zAKBggqhkjOPQQDAgNHADBEAiAU6o44is0JVcy4
oHD57+N6X84DihPn5uBdywPCRo5LdwIgVzZgoScSvKMEj6sob6pPRtlQcXNI8dKo
BqQzSWzs+k0=
-----END CERTIFICATE-----
)";
const char kKey[] = R"(-----BEGIN PRIVATE KEY-----
MIGHAgEAMBMGByqGSM49AgEGCCqGSM49AwEHBG0wawIBAQQghmfPlV/RMXCGZJOb
qRuqNIoNtr82j7UbWfChGsyy4yihRANCAASfryx0oNTh5JigJyJmujSinObcj+Hj
EksMNCIcefRtDkWwMTitUrByLkwBRAtNMGmaByMe7ewX66n/6fqRl0rU
-----END PRIVATE KEY-----
)";
const char kLockedKey[] = R"(-----BEGIN ENCRYPTED PRIVATE KEY-----
MIHsMFcGCSqGSIb3DQEFDTBKMCkGCSqGSIb3DQEFDDAcBAhAEISxJCpgMQICCAAw
DAYIKoZIhvcNAgkFADAdBglghkgBZQMEASoEELh6EggysWj20tTAfc/QBdYEgZAe
ygdvQTagkYwCX3PAF23Zbph0ydLP0S/VWpJ2Kfb7i7fS4JvkdMZEAQH5HXPoSEUf
da+dW7TEbmtNlx7xUyLZPc1++cYPwX/Wstdr8RRClMii92G7XVCvnwWDpPgX0daX
NM7LaeJ/O0CYKcbzU4chTI5MqhRv9d9drio4RhVnQvg5k0IbEhnKGh4N2ARUsNY=
-----END ENCRYPTED PRIVATE KEY-----
)";
const char kOtherKey[] = R"(-----BEGIN PRIVATE KEY-----
MIGHAgEAMBMGByqGSM49AgEGCCqGSM49AwEHBG0wawIBAQQgq6E5P+pkOQ/5mkGI
mNTMmfqaHo3KujLhqTM+Rl25/TmhRANCAAQFEx5TvU0Ojr/reWP58JTrYG9GwFz0
SBRjIZNSwjQIDdVQEQ3x1StO+f6QUO1xRwsqmeogSY83A37ckvihDW7m
-----END PRIVATE KEY-----
)";

enum class Peer { kSilent, kCloses, kNotTls };

// The collector's side as the handshake sees it: keeps what is sent; answers nothing until
// the deadline, closes, or answers with bytes that are no TLS.
class ScriptedPeer : public Connection {
  public:
    ScriptedPeer(Peer peer, std::string* sent) : peer_(peer), sent_(sent) {}

    bool Send(const std::string& bytes, Deadline, std::string*) override {
        *sent_ += bytes;
        return true;
    }

    ReceiveOutcome Receive(std::string* bytes, Deadline deadline, std::string* error) override {
        switch (peer_) {
            case Peer::kSilent:
                std::this_thread::sleep_until(deadline);
                return ReceiveOutcome::kTimeOut;
            case Peer::kCloses:
                *error = "the collector closed the connection";
                return ReceiveOutcome::kClosed;
            case Peer::kNotTls:
                *bytes += "0 serverclose 0\n";
                return ReceiveOutcome::kData;
        }
        return ReceiveOutcome::kClosed;
    }

  private:
    Peer peer_;
    std::string* sent_;
};

class TlsConnectionTest : public ::testing::Test {
  protected:
    TlsConnectionTest() {
        Put("ca.pem", kCertificate);
        Put("station.pem", kCertificate);
        Put("station.key", kKey);
        Put("other.key", kOtherKey);
        Put("locked.key", kLockedKey);
        Put("empty.pem", "");
        settings_.caFile = dir_.Path() / "ca.pem";
        settings_.certFile = dir_.Path() / "station.pem";
        settings_.keyFile = dir_.Path() / "station.key";
        settings_.peerName = "collector.test";
    }

    void Put(const std::string& name, const std::string& text) {
        std::ofstream(dir_.Path() / name, std::ios::binary) << text;
    }

    std::filesystem::path In(const std::string& name) const { return dir_.Path() / name; }

    std::unique_ptr<Connection> Start(Peer peer, const std::atomic<bool>* abandon,
                                      std::string* error) {
        return StartTls(std::make_unique<ScriptedPeer>(peer, &sent_), settings_,
                        Clock::now() + std::chrono::milliseconds(300), abandon, error);
    }

    TempDir dir_;
    TlsSettings settings_;
    std::string sent_;
};

TEST_F(TlsConnectionTest, APeerThatDoesNotFinishTheHandshakeIsLeftWithTheReason) {
    const struct {
        const char* name;
        Peer peer;
        bool abandoned;
        const char* says;
    } cases[] = {
        {"silent", Peer::kSilent, false, "no TLS answer from the collector (timed out)"},
        {"abandoned", Peer::kSilent, true, "stopped"},
        {"closes", Peer::kCloses, false, "the collector ended the connection in the TLS handshake"},
        {"plain RELP", Peer::kNotTls, false, "the collector does not answer in TLS"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sent_.clear();
        const std::atomic<bool> abandon{c.abandoned};
        std::string error;
        EXPECT_EQ(Start(c.peer, &abandon, &error), nullptr);
        EXPECT_THAT(error, StartsWith(c.says));
        // A TLS handshake record (22), TLS 1.0 to 1.2 on the record layer: the ClientHello.
        ASSERT_GE(sent_.size(), 3u);
        EXPECT_EQ(sent_[0], '\x16');
        EXPECT_EQ(sent_[1], '\x03');
    }
}

TEST_F(TlsConnectionTest, FilesThatCannotBeUsedAreNamedBeforeAnyByteIsSent) {
    const struct {
        const char* name;
        std::filesystem::path TlsSettings::*file;
        const char* to;
        const char* says;
    } cases[] = {
        {"no CA file", &TlsSettings::caFile, "missing.pem", "cannot read the CA file "},
        {"an empty CA file", &TlsSettings::caFile, "empty.pem",
         "the CA file empty.pem holds no PEM certificate"},
        {"no certificate", &TlsSettings::certFile, "missing.pem", "cannot read the certificate "},
        {"a key as certificate", &TlsSettings::certFile, "station.key",
         "the certificate station.key holds no PEM certificate"},
        {"no key", &TlsSettings::keyFile, "missing.key", "cannot read the key "},
        {"another pair's key", &TlsSettings::keyFile, "other.key",
         "the key other.key is not the key of the certificate station.pem"},
        {"PKCS#12", &TlsSettings::certFile, "station.pfx", "is a PKCS#12 file"},
        // Refused, never asked for: a station has nobody at a prompt.
        {"a key under a password", &TlsSettings::keyFile, "locked.key",
         "the key locked.key is no PEM private key without a password"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const TlsSettings right = settings_;
        settings_.*c.file = In(c.to);
        sent_.clear();
        std::string error;
        EXPECT_EQ(Start(Peer::kSilent, nullptr, &error), nullptr);
        EXPECT_THAT(error, HasSubstr(c.says));
        EXPECT_EQ(error.find('\n'), std::string::npos);
        EXPECT_EQ(sent_, "");
        settings_ = right;
    }
    std::string error;
    settings_.caFile = In("missing.pem");
    Start(Peer::kSilent, nullptr, &error);
    EXPECT_THAT(error, HasSubstr("missing.pem: No such file or directory"));
}

}  // namespace
