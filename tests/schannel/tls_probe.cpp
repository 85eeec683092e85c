// Connects, runs StartTls, sends one line, prints the first line that comes back and then how
// the stream ends; what happened goes to standard output, one line per step, for tls_test.py
// to read. LINE may end in *N: the text before it N times (longer than a TLS record, shorter
// than a command line). A line "abandon" on standard input sets the abandon flag StartTls
// looks at.
//   tls_probe HOST PORT CA_FILE CERT_FILE PEER_NAME SECONDS LINE
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>

#include "system/tls_connection.h"

namespace {

int Say(const std::string& line, int code) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
    return code;
}

// LINE, or its text N times where it ends in *N.
std::string Line(const std::string& given) {
    const std::size_t star = given.rfind('*');
    if (star == std::string::npos)
        return given;
    std::string line;
    for (int count = std::atoi(given.c_str() + star + 1); count > 0; --count)
        line += given.substr(0, star);
    return line;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 8)
        return Say("usage: tls_probe HOST PORT CA_FILE CERT_FILE PEER_NAME SECONDS LINE", 64);
    const Deadline deadline =
        std::chrono::steady_clock::now() + std::chrono::seconds(std::atoi(argv[6]));
    static std::atomic<bool> abandon{false};
    std::thread([] {
        std::string line;
        while (std::getline(std::cin, line)) {
            if (line.rfind("abandon", 0) == 0)
                abandon = true;
        }
    }).detach();
    std::string error;
    std::unique_ptr<Connection> tcp = ConnectTcp(argv[1], argv[2], deadline, nullptr, &error);
    if (!tcp)
        return Say("connect: " + error, 3);
    TlsSettings settings;
    settings.caFile = std::filesystem::u8path(argv[3]);
    settings.certFile = std::filesystem::u8path(argv[4]);
    settings.peerName = argv[5];
    std::unique_ptr<Connection> tls =
        StartTls(std::move(tcp), settings, deadline, &abandon, &error);
    if (!tls)
        return Say("tls: " + error, 2);
    Say("tls: ok", 0);
    if (!tls->Send(Line(argv[7]) + "\n", deadline, &error))
        return Say("send: " + error, 4);
    std::string received;
    while (received.find('\n') == std::string::npos) {
        const ReceiveOutcome outcome = tls->Receive(&received, deadline, &error);
        if (outcome == ReceiveOutcome::kTimeOut)
            return Say("receive: timed out", 5);
        if (outcome == ReceiveOutcome::kClosed)
            return Say("receive: " + error, 5);
    }
    Say("received: " + received.substr(0, received.find('\n')), 0);
    for (;;) {
        const ReceiveOutcome outcome = tls->Receive(&received, deadline, &error);
        if (outcome == ReceiveOutcome::kTimeOut)
            return Say("then: timed out", 6);
        if (outcome == ReceiveOutcome::kClosed)
            return Say("then: " + error, 0);
    }
}
