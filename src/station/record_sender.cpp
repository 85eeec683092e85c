#include "station/record_sender.h"

#include <deque>
#include <memory>
#include <utility>

#include "station/records_follower.h"
#include "station/relp_client.h"
#include "station/send_state.h"
#include "station/syslog_frame.h"
#include "system/file_lock.h"
#include "system/fs_path.h"
#include "text/utf8.h"

namespace {

using Clock = std::chrono::steady_clock;

struct InFlight {
    std::uint32_t txnr = 0;
    std::uint64_t end = 0;
};

// One connection's work: sends what waits (window messages in flight at most) and takes
// the answers. False with *error when the connection is lost; what was in flight is then
// handed out again.
class Exchange {
  public:
    Exchange(const SenderSettings& settings, RelpClient* client, RecordsFollower* follower)
        : settings_(settings), client_(client), follower_(follower) {}

    bool Step(std::uint64_t* acknowledged, std::string* error) {
        if (!Fill(error))
            return false;
        if (inFlight_.empty())
            return true;
        // The first answer may take its time (the collector's disk); the rest only what
        // has come already.
        Deadline deadline = Clock::now() + settings_.answerTimeOut;
        while (!inFlight_.empty()) {
            std::uint32_t txnr = 0;
            switch (client_->NextAnswer(deadline, &txnr, error)) {
                case AnswerOutcome::kTimeOut:
                    if (*acknowledged == 0) {
                        *error = "the collector does not answer (timed out)";
                        return false;
                    }
                    return true;
                case AnswerOutcome::kFailed:
                    return false;
                case AnswerOutcome::kAcknowledged:
                    break;
            }
            if (txnr != inFlight_.front().txnr) {
                *error = "the collector answered transaction " + std::to_string(txnr) + " before " +
                         std::to_string(inFlight_.front().txnr);
                return false;
            }
            follower_->Acknowledged(inFlight_.front().end);
            inFlight_.pop_front();
            ++*acknowledged;
            deadline = Clock::now();
        }
        return true;
    }

    bool Idle() const { return inFlight_.empty(); }

  private:
    bool Fill(std::string* error) {
        std::string line;
        std::uint64_t end = 0;
        while (inFlight_.size() < settings_.window) {
            error->clear();
            if (!follower_->NextLine(&line, &end, error))
                return error->empty();
            std::uint32_t txnr = 0;
            const std::string message =
                SyslogMessage(line, settings_.host, std::chrono::system_clock::now());
            if (!client_->SendSyslog(message, Clock::now() + settings_.answerTimeOut, &txnr, error))
                return false;
            inFlight_.push_back({txnr, end});
        }
        return true;
    }

    const SenderSettings& settings_;
    RelpClient* client_;
    RecordsFollower* follower_;
    std::deque<InFlight> inFlight_;
};

// Split at either separator: a path written on Windows names the same file here.
std::string FileName(const std::filesystem::path& path) {
    const std::string text = PathText(path);
    const auto slash = text.find_last_of("\\/");
    return slash == std::string::npos ? text : text.substr(slash + 1);
}

}  // namespace

RecordSender::RecordSender(SenderSettings settings) : settings_(std::move(settings)) {}

RecordSender::~RecordSender() {
    Stop(std::chrono::milliseconds(0));
}

void RecordSender::Start() {
    thread_ = std::thread([this] { Run(); });
}

void RecordSender::Stop(std::chrono::milliseconds drain) {
    if (!thread_.joinable())
        return;
    {
        std::unique_lock<std::mutex> lock(mutex_);
        stop_ = true;
        changed_.notify_all();
        changed_.wait_for(lock, drain, [this] { return ended_; });
    }
    abandon_ = true;
    changed_.notify_all();
    thread_.join();
}

SenderStatus RecordSender::Status() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return status_;
}

std::string RecordSender::Route() const {
    // Plain RELP is neither encrypted nor checked: for a line's own isolated network only.
    return CollectorAddressText(settings_.collector) + (settings_.tls ? ", TLS" : ", plain RELP");
}

std::unique_ptr<Connection> RecordSender::Connect(Deadline deadline, std::string* error) {
    std::unique_ptr<Connection> connection =
        settings_.connect ? settings_.connect(settings_.collector, deadline, &abandon_, error)
                          : ConnectTcp(settings_.collector.host, settings_.collector.port, deadline,
                                       &abandon_, error);
    if (!connection || !settings_.tls)
        return connection;
    TlsSettings tls = *settings_.tls;
    tls.peerName = settings_.collector.host;
    return StartTls(std::move(connection), tls, deadline, &abandon_, error);
}

bool RecordSender::WaitEnded(std::chrono::steady_clock::time_point deadline) const {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_until(lock, deadline, [this] { return ended_; });
}

void RecordSender::Publish(const SenderStatus& status) {
    std::lock_guard<std::mutex> lock(mutex_);
    status_ = status;
}

void RecordSender::Pause(std::chrono::steady_clock::duration wait) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait_for(lock, wait, [this] { return stop_ || abandon_; });
}

bool RecordSender::StopNow(std::uint64_t waiting, bool connected) const {
    if (abandon_)
        return true;
    std::lock_guard<std::mutex> lock(mutex_);
    // A stop waits for what is waiting only while the collector answers.
    return stop_ && (waiting == 0 || !connected);
}

void RecordSender::Run() {
    FileLock lock;
    RecordsFollower follower(WideText(settings_.recordsPath));
    std::unique_ptr<RelpClient> client;
    std::unique_ptr<Exchange> exchange;
    SenderStatus status;
    Clock::time_point retryAt = Clock::now();
    auto retryWait = settings_.firstRetry;
    std::string error;
    const auto lost = [&](SenderState state, const std::string& problem) {
        if (status.state != SenderState::kUnreachable && status.state != SenderState::kFailed)
            status.unreachableSince = std::chrono::system_clock::now();
        status.state = state;
        status.problem = problem;
        exchange.reset();
        client.reset();
        follower.Rewind();
        retryAt = Clock::now() + retryWait;
        retryWait = std::min(retryWait * 2, settings_.lastRetry);
    };
    for (;;) {
        bool giveUp = false;
        if (!lock.Held()) {
            const FileLockOutcome held =
                lock.TryHold(SendLockPath(WideText(settings_.recordsPath)), &error);
            if (held != FileLockOutcome::kHeld) {
                status.state = held == FileLockOutcome::kHeldElsewhere ? SenderState::kHeldElsewhere
                                                                       : SenderState::kFailed;
                status.problem = held == FileLockOutcome::kHeldElsewhere
                                     ? "another program sends " + FileName(settings_.recordsPath)
                                     : "its lock file cannot be made: " + error;
                Publish(status);
                if (!settings_.follow || StopNow(0, false))
                    break;
                Pause(settings_.firstRetry);
                continue;
            }
        }
        if (!follower.Refresh(&error)) {
            lost(SenderState::kFailed,
                 FileName(settings_.recordsPath) + " cannot be read: " + error);
            giveUp = true;
        }
        status.waiting = follower.Waiting();
        status.tooLong = follower.TooLong();
        if (!giveUp && status.waiting == 0 && (!exchange || exchange->Idle())) {
            status.state = SenderState::kAllSent;
            status.problem.clear();
            Publish(status);
            if (!settings_.follow || StopNow(0, client != nullptr))
                break;
            Pause(settings_.look);
            continue;
        }
        if (StopNow(status.waiting, client != nullptr))
            break;
        if (!giveUp && !client && Clock::now() >= retryAt) {
            const Deadline deadline = Clock::now() + settings_.connectTimeOut;
            std::unique_ptr<Connection> connection = Connect(deadline, &error);
            if (connection) {
                client = std::make_unique<RelpClient>(std::move(connection), &abandon_);
                if (client->Open(Clock::now() + settings_.answerTimeOut, &error)) {
                    exchange = std::make_unique<Exchange>(settings_, client.get(), &follower);
                    retryWait = settings_.firstRetry;
                } else {
                    // A TLS collector checks the station's name after the handshake.
                    if (settings_.tls && client->EndedAtOpen())
                        error =
                            "the collector refused this station's certificate (it ended the "
                            "session at once: is this station's name one of its permitted "
                            "peers?)";
                    lost(SenderState::kUnreachable, error);
                    giveUp = true;
                }
            } else {
                lost(SenderState::kUnreachable, error);
                giveUp = true;
            }
        }
        if (exchange) {
            std::uint64_t acknowledged = 0;
            if (!exchange->Step(&acknowledged, &error)) {
                lost(SenderState::kUnreachable, error);
                giveUp = true;
            } else if (!follower.Save(&error)) {
                lost(SenderState::kFailed, "its place cannot be kept: " + error);
                giveUp = true;
            } else {
                status.sent += acknowledged;
                if (acknowledged > 0 || status.state != SenderState::kUnreachable) {
                    status.state = SenderState::kSending;
                    status.problem.clear();
                }
            }
            status.waiting = follower.Waiting();
        }
        Publish(status);
        if (giveUp && !settings_.follow)
            break;
        if (!exchange || exchange->Idle())
            Pause(settings_.look);
    }
    follower.Save(&error);  // a failure to keep its place was said already
    if (client && !abandon_)
        client->Close(Clock::now() + std::chrono::seconds(1));
    std::lock_guard<std::mutex> guard(mutex_);
    status_ = status;
    status_.allSentAtEnd = status.state == SenderState::kAllSent;
    status_.state = SenderState::kEnded;
    ended_ = true;
    changed_.notify_all();
}
