// The records sender against a collector on loopback that acknowledges each message as it
// reads it (the RELP of imrelp, without its disk queue): how fast a backlog of 20,000 records
// goes, and how long one record takes from its append to its acknowledgement.

#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "bench_files.h"
#include "station/record_sender.h"
#include "system/append_file.h"
#include "text/utf8.h"

namespace {

using Clock = std::chrono::steady_clock;

// Listens on 127.0.0.1 and answers every RELP frame of one session with 200 OK.
class LoopbackCollector {
  public:
    LoopbackCollector() {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(listener_, 4);
        socklen_t length = sizeof address;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { Serve(); });
    }
    ~LoopbackCollector() {
        ::shutdown(listener_, SHUT_RDWR);
        ::close(listener_);
        thread_.join();
    }
    std::string Port() const { return std::to_string(port_); }

  private:
    void Serve() {
        const int session = ::accept(listener_, nullptr, nullptr);
        if (session < 0)
            return;
        std::string in;
        char buffer[65536];
        for (;;) {
            const ssize_t got = ::recv(session, buffer, sizeof buffer, 0);
            if (got <= 0)
                break;
            in.append(buffer, static_cast<std::size_t>(got));
            std::string out;
            for (;;) {
                const auto s1 = in.find(' ');
                const auto s2 = s1 == std::string::npos ? s1 : in.find(' ', s1 + 1);
                const auto end = s2 == std::string::npos ? s2 : in.find_first_of(" \n", s2 + 1);
                if (end == std::string::npos)
                    break;
                const std::size_t length = std::stoul(in.substr(s2 + 1, end - s2 - 1));
                const std::size_t frame = (length == 0 ? end : end + 1) + length + 1;
                if (in.size() < frame)
                    break;
                out += in.substr(0, s1) + " rsp 6 200 OK\n";
                in.erase(0, frame);
            }
            if (!out.empty() && ::send(session, out.data(), out.size(), MSG_NOSIGNAL) < 0)
                break;
        }
        ::close(session);
    }

    int listener_ = -1;
    int port_ = 0;
    std::thread thread_;
};

std::string Record(int n) {
    return "{\"recordId\":\"6f1c0a52-93d4-4c2b-8d0e-" + std::to_string(100000000000 + n) +
           "\",\"kind\":\"device\",\"result\":\"ok\",\"host\":\"bench\",\"serialNumber\":\"SN-" +
           std::to_string(n) + "\",\"message\":\"\",\"outcome\":{\"stage\":null}}";
}

SenderSettings Settings(const BenchFolder& folder, const LoopbackCollector& collector,
                        bool follow) {
    SenderSettings settings;
    DecodeUtf8(folder.File("records.jsonl"), &settings.recordsPath);
    settings.collector = {"127.0.0.1", collector.Port()};
    settings.host = "bench";
    settings.follow = follow;
    return settings;
}

void send_records_per_s(benchmark::State& state) {
    constexpr int kBacklog = 20000;
    for (auto _ : state) {
        const BenchFolder folder;
        std::string lines;
        for (int n = 0; n < kBacklog; ++n)
            lines += Record(n) + "\n";
        folder.Write("records.jsonl", std::vector<std::uint8_t>(lines.begin(), lines.end()));
        const LoopbackCollector collector;
        RecordSender sender(Settings(folder, collector, false));
        const auto start = Clock::now();
        sender.Start();
        sender.WaitEnded(start + std::chrono::minutes(5));
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        sender.Stop(std::chrono::milliseconds(0));
        if (sender.Status().sent != kBacklog) {
            state.SkipWithError("the backlog was not sent whole");
            return;
        }
        state.counters["value"] = kBacklog / seconds;
    }
}
BENCHMARK(send_records_per_s)->Iterations(1)->Unit(benchmark::kMillisecond);

void send_lag_ms(benchmark::State& state) {
    constexpr int kAppends = 60;
    for (auto _ : state) {
        const BenchFolder folder;
        const LoopbackCollector collector;
        AppendFile file;
        std::string error;
        std::wstring path;
        DecodeUtf8(folder.File("records.jsonl"), &path);
        if (!file.Open(path, &error)) {
            state.SkipWithError(error.c_str());
            return;
        }
        RecordSender sender(Settings(folder, collector, true));
        sender.Start();
        std::vector<double> lags;
        for (int n = 0; n < kAppends; ++n) {
            const auto start = Clock::now();
            file.AppendLine(Record(n), &error);
            while (sender.Status().sent < static_cast<std::uint64_t>(n + 1) &&
                   Clock::now() - start < std::chrono::seconds(10))
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            lags.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        }
        sender.Stop(std::chrono::milliseconds(0));
        std::nth_element(lags.begin(), lags.begin() + kAppends / 2, lags.end());
        state.counters["value"] = lags[kAppends / 2];
    }
}
BENCHMARK(send_lag_ms)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
