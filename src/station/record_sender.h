#pragma once
// The station's own sender: follows its records file (which stays the truth) and sends each
// complete line to the collector as one RELP syslog message, keeping its place in the state
// file beside the records file after each acknowledgement. It runs on a thread of its own,
// and every wait on the network is bounded, so a collector that is down, refuses or hangs
// costs the station's runs nothing; it tries again after 1 s, doubling up to 30 s. One sender
// per records file at a time, across programs: the lock file beside it says which.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <filesystem>
#include <string>
#include <thread>

#include "station/collector_address.h"
#include "system/connection.h"
#include "system/tls_connection.h"

// How the sender reaches the collector: ConnectTcp, or what a test puts in its place.
using ConnectFunction = std::function<std::unique_ptr<Connection>(
    const CollectorAddress& collector, Deadline deadline, const std::atomic<bool>* abandon,
    std::string* error)>;

struct SenderSettings {
    std::filesystem::path recordsPath;
    CollectorAddress collector;
    std::string host;  // the station's name in every message
    // Without follow, the sender ends once all complete lines are acknowledged, or at the
    // first failure to deliver them.
    bool follow = true;
    std::chrono::milliseconds connectTimeOut{5000};
    std::chrono::milliseconds answerTimeOut{10000};
    std::chrono::milliseconds firstRetry{1000};
    std::chrono::milliseconds lastRetry{30000};
    std::chrono::milliseconds look{20};  // how often the file is looked at for new lines
    std::size_t window = 64;             // messages in flight at once
    ConnectFunction connect;             // empty: TCP
    // TLS over the connection, the collector's certificate checked for its host name;
    // empty: plain RELP, asked for (a line's own network).
    std::optional<TlsSettings> tls;
};

enum class SenderState {
    kStarting,       // the file not looked at yet
    kAllSent,        // every complete line acknowledged
    kSending,        // lines waiting, the collector answering
    kUnreachable,    // lines waiting, the collector down, refusing or not answering
    kHeldElsewhere,  // another sender has this file
    kFailed,         // the file or its state cannot be read or written
    kEnded,          // stopped (without follow: done or given up)
};

struct SenderStatus {
    SenderState state = SenderState::kStarting;
    std::uint64_t waiting = 0;  // complete lines not yet acknowledged
    std::uint64_t tooLong = 0;  // lines left unsent: longer than any record
    std::uint64_t sent = 0;     // acknowledged since the start
    std::chrono::system_clock::time_point unreachableSince;  // kUnreachable
    std::string problem;                                     // kUnreachable, kFailed: why, in words
    bool allSentAtEnd = false;                               // kEnded: nothing was left waiting
};

class RecordSender {
  public:
    explicit RecordSender(SenderSettings settings);
    ~RecordSender();
    RecordSender(const RecordSender&) = delete;
    RecordSender& operator=(const RecordSender&) = delete;

    void Start();
    // Ends the thread. While the collector answers, what waits is sent first, for drain at
    // most; an unreachable collector is not waited for.
    void Stop(std::chrono::milliseconds drain);
    SenderStatus Status() const;
    // Where the records go and how, for the header: "collector.line:20515, TLS" or
    // "collector.line:20514, plain RELP".
    std::string Route() const;
    // Waits until the sender has ended by itself (without follow) or until deadline.
    bool WaitEnded(std::chrono::steady_clock::time_point deadline) const;

  private:
    void Run();
    // TCP (or the test's connection), then TLS unless plain.
    std::unique_ptr<Connection> Connect(Deadline deadline, std::string* error);
    void Publish(const SenderStatus& status);
    // Waits up to wait, less when stopped.
    void Pause(std::chrono::steady_clock::duration wait);
    // Stop was asked and nothing more is to be sent.
    bool StopNow(std::uint64_t waiting, bool connected) const;

    const SenderSettings settings_;
    std::thread thread_;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    SenderStatus status_;
    bool stop_ = false;
    bool ended_ = false;
    std::atomic<bool> abandon_{false};  // stop at once, even mid-exchange
};
