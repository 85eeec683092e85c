#include "sim/sim_device.h"

#include <algorithm>
#include <climits>
#include <thread>

#include "device/command_codes.h"

namespace {

constexpr int kMaxReadBytes = 64;   // answer bytes 1 to 64
constexpr int kMaxWriteBytes = 60;  // request bytes 5 to 64
constexpr std::uint16_t kAddressMask = kSimMemorySize - 1;

// Spinning costs a known time without the scheduler's granularity; sleeping frees the core.
void Wait(std::chrono::nanoseconds duration, bool sleep) {
    if (duration.count() <= 0) {
        return;
    }
    const auto end = std::chrono::steady_clock::now() + duration;
    if (sleep) {
        std::this_thread::sleep_until(end);
        return;
    }
    while (std::chrono::steady_clock::now() < end) {
    }
}

// Takes one from a countdown of injected failures; true when this call is to fail.
bool TakeFailure(int& countdown) {
    if (countdown <= 0) {
        return false;
    }
    --countdown;
    return true;
}

HidReport CopyReport(const std::uint8_t* bytes, std::size_t length) {
    HidReport report{};
    std::copy_n(bytes, std::min(length, report.size()), report.begin());
    return report;
}

std::vector<HidReport> RequestsOf(const std::vector<SimTransfer>& transcript) {
    std::vector<HidReport> requests;
    for (const SimTransfer& transfer : transcript) {
        if (transfer.kind == SimTransferKind::kSetOutput ||
            transfer.kind == SimTransferKind::kSetFeature) {
            requests.push_back(transfer.report);
        }
    }
    return requests;
}

}  // namespace

SimDevice::SimDevice(SimDeviceConfig config)
    : config_(std::move(config)),
      memory_(kSimMemorySize, 0xFF),
      busyPollsSetting_(config_.busyPolls) {
    for (const auto& [address, value] : config_.stuckBytes) {
        SetStuckByte(address, value);
    }
    SetUnplugAfter(config_.unplugAfter);
    if (config_.latency.count() > 0) {
        SetLatency(config_.latency, SimWait::kSleep);
    }
    neverAnswer_ = config_.neverAnswer;
    garbageAnswers_ = config_.garbageAnswers;
    neverReady_ = config_.neverReady;
    for (std::uint8_t command : config_.unansweredCommands) {
        commandFaults_.push_back(CommandFault{command, SimFault::kReceive, INT_MAX, 0});
    }
    SetUnansweredTime(config_.unansweredTime);
    SetAnswerDelay(config_.answerDelay);
}

std::vector<std::uint8_t> SimDevice::Memory() const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::uint8_t> memory = memory_;
    if (store_ != nullptr && store_->Read(0, memory.data(), memory.size())) {
        for (const auto& [address, value] : stuckBytes_) {
            memory[address] = value;
        }
    }
    return memory;
}

void SimDevice::Unplugged() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ++unplugs_;
    }
    unplugged_.notify_all();
}

void SimDevice::SetMemoryStore(std::shared_ptr<SimMemoryStore> store) {
    std::lock_guard<std::mutex> lock(mutex_);
    store_ = std::move(store);
}

void SimDevice::LoadFromStore(std::size_t start, std::size_t count) {
    if (store_ == nullptr) {
        return;
    }
    start &= kAddressMask;
    const std::size_t first = std::min(count, kSimMemorySize - start);
    // A store that cannot be read any more (the device's folder removed) is a device pulled
    // out: no answer from a stale copy.
    if (!store_->Read(start, memory_.data() + start, first) ||
        (count > first && !store_->Read(0, memory_.data(), count - first))) {
        vanished_ = true;
    }
    // A stuck cell reads its value whatever the store holds.
    for (const auto& [address, value] : stuckBytes_) {
        memory_[address] = value;
    }
}

void SimDevice::SaveToStore(std::size_t start, std::size_t count) {
    if (store_ == nullptr) {
        return;
    }
    start &= kAddressMask;
    const std::size_t first = std::min(count, kSimMemorySize - start);
    if (!store_->Write(start, memory_.data() + start, first) ||
        (count > first && !store_->Write(0, memory_.data(), count - first))) {
        vanished_ = true;
    }
}

void SimDevice::SetMemory(std::size_t address, const std::vector<std::uint8_t>& bytes) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const std::size_t target = (address + i) & kAddressMask;
        if (stuckBytes_.count(target) == 0) {
            memory_[target] = bytes[i];
        }
    }
    SaveToStore(address, std::min(bytes.size(), kSimMemorySize));
}

void SimDevice::FailNextSends(int count) {
    std::lock_guard<std::mutex> lock(mutex_);
    failSends_ = count;
}

void SimDevice::FailNextReceives(int count) {
    std::lock_guard<std::mutex> lock(mutex_);
    failReceives_ = count;
}

void SimDevice::SetNeverAnswer(bool on) {
    std::lock_guard<std::mutex> lock(mutex_);
    neverAnswer_ = on;
}

void SimDevice::SetUnansweredTime(std::chrono::milliseconds time) {
    unansweredMs_ = time.count();
}

void SimDevice::SetNeverReady(bool on) {
    std::lock_guard<std::mutex> lock(mutex_);
    neverReady_ = on;
}

void SimDevice::SetGarbageAnswers(bool on) {
    std::lock_guard<std::mutex> lock(mutex_);
    garbageAnswers_ = on;
}

void SimDevice::SetFixedAnswer(std::optional<HidReport> answer) {
    std::lock_guard<std::mutex> lock(mutex_);
    fixedAnswer_ = answer;
}

void SimDevice::SetRefuseSends(bool on) {
    std::lock_guard<std::mutex> lock(mutex_);
    refuseSends_ = on;
}

void SimDevice::Vanish() {
    vanished_ = true;
}

void SimDevice::FailCommand(std::uint8_t command, SimFault where, int count, int skip) {
    std::lock_guard<std::mutex> lock(mutex_);
    commandFaults_.push_back(CommandFault{command, where, count, skip});
}

void SimDevice::SetStuckByte(std::size_t address, std::uint8_t value) {
    std::lock_guard<std::mutex> lock(mutex_);
    stuckBytes_[address & kAddressMask] = value;
    memory_[address & kAddressMask] = value;
}

void SimDevice::SetBusyPolls(int polls) {
    std::lock_guard<std::mutex> lock(mutex_);
    busyPollsSetting_ = polls;
}

bool SimDevice::TakeCommandFault(SimFault where, std::uint8_t command) {
    for (CommandFault& fault : commandFaults_) {
        if (fault.where != where || fault.command != command || fault.count <= 0) {
            continue;
        }
        if (fault.skip > 0) {
            --fault.skip;
            return false;
        }
        --fault.count;
        return true;
    }
    return false;
}

void SimDevice::SetLatency(std::chrono::nanoseconds perTransfer, SimWait wait) {
    latencySleeps_ = wait == SimWait::kSleep;
    latencyNs_ = perTransfer.count();
}

void SimDevice::SetUnplugAfter(std::int64_t transfers) {
    unplugAfter_ = transfers;
}

bool SimDevice::CountTransfer() {
    Wait(std::chrono::nanoseconds(latencyNs_.load()), latencySleeps_.load());
    const std::int64_t count = ++transfers_;
    const std::int64_t limit = unplugAfter_.load();
    if (limit > 0 && count > limit) {
        vanished_ = true;
    }
    return !vanished_;
}

void SimDevice::SetAnswerDelay(std::chrono::milliseconds delay) {
    answerDelayMs_ = delay.count();
}

void SimDevice::SetReceiveDelay(std::chrono::milliseconds delay) {
    receiveDelayMs_ = delay.count();
}

std::vector<SimTransfer> SimDevice::Transcript() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return transcript_;
}

std::vector<HidReport> SimDevice::Requests() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return RequestsOf(transcript_);
}

void SimDevice::ClearTranscript() {
    std::lock_guard<std::mutex> lock(mutex_);
    transcript_.clear();
}

std::vector<HidReport> SimDevice::TakeRequests() {
    // One lock for both: a transfer recorded in between would be cleared unseen.
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<HidReport> requests = RequestsOf(transcript_);
    transcript_.clear();
    return requests;
}

void SimDevice::SetRecordTranscript(bool on) {
    std::lock_guard<std::mutex> lock(mutex_);
    recordTranscript_ = on;
}

bool SimDevice::HandleSend(SimTransferKind kind, HidAccess access, const std::uint8_t* report,
                           std::size_t length) {
    if (!CountTransfer() || report == nullptr) {
        return false;
    }
    const HidReport request = CopyReport(report, length);
    std::lock_guard<std::mutex> lock(mutex_);
    const bool ok = AcceptsSend(kind, access, length) && !refuseSends_ &&
                    !TakeFailure(failSends_) && !TakeCommandFault(SimFault::kSend, request[1]);
    Record(kind, access, request, ok);
    if (ok) {
        lastCommand_ = request[1];
        Execute(request);
    }
    return ok;
}

bool SimDevice::HandleReceive(SimTransferKind kind, HidAccess access, std::uint8_t* report,
                              std::size_t length) {
    const bool present = CountTransfer();
    // A slow device's answer to a write: the input report comes later.
    const std::int64_t answerDelayMs = answerDelayMs_.load();
    if (kind == SimTransferKind::kGetInput && answerDelayMs > 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(answerDelayMs));
    }
    const std::int64_t delayMs = receiveDelayMs_.load();
    if (delayMs > 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
    }
    if (!present || vanished_ || report == nullptr) {
        return false;
    }
    const std::int64_t unansweredMs = unansweredMs_.load();
    std::unique_lock<std::mutex> lock(mutex_);
    if (unansweredMs > 0 && neverAnswer_) {
        const std::int64_t plug = unplugs_;
        if (unplugged_.wait_for(lock, std::chrono::milliseconds(unansweredMs),
                                [&] { return unplugs_ != plug; }))
            return false;
    }
    const bool ok = AcceptsReceive(kind, access, length) && !neverAnswer_ &&
                    !TakeFailure(failReceives_) &&
                    !TakeCommandFault(SimFault::kReceive, lastCommand_);
    HidReport answer{};
    if (ok) {
        answer = fixedAnswer_.value_or(answer_);
        if (garbageAnswers_) {
            FillGarbage(answer);
        }
        answer[0] = 0;
        std::copy(answer.begin(), answer.end(), report);
    }
    Record(kind, access, answer, ok);
    return ok;
}

bool SimDevice::AcceptsSend(SimTransferKind kind, HidAccess access, std::size_t length) const {
    if (length != kHidReportSize) {
        return false;
    }
    switch (kind) {
        case SimTransferKind::kSetOutput:
            return access == HidAccess::kWrite && config_.outputReportLength == kHidReportSize;
        case SimTransferKind::kSetFeature:
            return config_.featureReportLength == kHidReportSize;
        default:
            return false;
    }
}

bool SimDevice::AcceptsReceive(SimTransferKind kind, HidAccess access, std::size_t length) const {
    if (length != kHidReportSize) {
        return false;
    }
    switch (kind) {
        case SimTransferKind::kGetInput:
            return access == HidAccess::kReadOverlapped &&
                   config_.inputReportLength == kHidReportSize;
        case SimTransferKind::kGetFeature:
            return config_.featureReportLength == kHidReportSize;
        default:
            return false;
    }
}

void SimDevice::Execute(const HidReport& request) {
    const std::uint8_t command = request[1];
    const std::uint16_t address = static_cast<std::uint16_t>((request[2] << 8) | request[3]);
    const int count = request[4];
    switch (command) {
        case kCommandReadMemory:
            LoadFromStore(address, static_cast<std::size_t>(std::min(count, kMaxReadBytes)));
            answer_.fill(0);
            for (int i = 0; i < std::min(count, kMaxReadBytes); ++i) {
                answer_[1 + i] = memory_[(address + i) & kAddressMask];
            }
            break;
        case kCommandWriteMemory:
            WriteMemoryBytes(address, request.data() + 5, std::min(count, kMaxWriteBytes));
            break;
        case kCommandProbe:
            answer_.fill(0);
            break;
        case kCommandQueryPagedMemory:
            answer_.fill(0);
            answer_[1] = config_.paged ? 1 : 0;
            break;
        case kCommandPrepareMemory:
            if (config_.paged) {
                busyPolls_ = busyPollsSetting_;
            }
            break;
        case kCommandPollReady:
            answer_.fill(0);
            if (neverReady_) {
                answer_[1] = 0;
            } else if (busyPolls_ > 0) {
                --busyPolls_;
                answer_[1] = 0;
            } else {
                answer_[1] = 1;
            }
            break;
        default:
            answer_.fill(0);
            break;
    }
}

// Direct memory stores each byte at its address (wrapping within 32 KiB). Paged memory
// stores within the page of the start address: a write past the page end wraps to the
// start of that page, like a serial EEPROM's page buffer; the page then stays busy.
void SimDevice::WriteMemoryBytes(std::uint16_t address, const std::uint8_t* data, int count) {
    const std::size_t start = address & kAddressMask;
    const std::size_t pageStart = start - start % kSimPageSize;
    // What another program wrote stays: only the bytes written change in the store.
    const std::size_t touchedStart = config_.paged ? pageStart : start;
    const std::size_t touched = config_.paged ? kSimPageSize : static_cast<std::size_t>(count);
    LoadFromStore(touchedStart, touched);
    for (int i = 0; i < count; ++i) {
        const std::size_t target = config_.paged
                                       ? pageStart + (start - pageStart + i) % kSimPageSize
                                       : (start + i) & kAddressMask;
        if (stuckBytes_.count(target) == 0) {
            memory_[target] = data[i];
        }
    }
    SaveToStore(touchedStart, touched);
    if (config_.paged) {
        busyPolls_ = busyPollsSetting_;
    }
}

void SimDevice::Record(SimTransferKind kind, HidAccess access, const HidReport& report, bool ok) {
    if (recordTranscript_) {
        transcript_.push_back(SimTransfer{kind, access, report, ok});
    }
}

// A fixed pseudo-random sequence (xorshift), unrelated to any request.
void SimDevice::FillGarbage(HidReport& answer) {
    for (std::uint8_t& byte : answer) {
        garbageState_ ^= garbageState_ << 13;
        garbageState_ ^= garbageState_ >> 17;
        garbageState_ ^= garbageState_ << 5;
        byte = static_cast<std::uint8_t>(garbageState_);
    }
}
