#include "station/station_probe.h"

#include <algorithm>
#include <system_error>
#include <vector>

#include "device/device_link.h"
#include "device/scoped_hid_handle.h"

namespace {

// Between attempts on a device that did not answer at once.
constexpr std::chrono::milliseconds kRetryPause(100);

}  // namespace

StationProbe::StationProbe(HidBackend& backend, ProbeRequest request)
    : backend_(backend), request_(std::move(request)) {
    try {
        thread_ = std::thread([this] { Work(); });
    } catch (const std::system_error&) {
        Work();  // no thread to be had: the loop waits this once rather than skip the device
    }
}

StationProbe::~StationProbe() {
    stop_ = true;
    if (thread_.joinable())
        thread_.join();
}

void StationProbe::Work() {
    started_ = std::chrono::system_clock::now();
    for (;;) {
        outcome_ = TryOnce();
        if (outcome_ != ProbeOutcome::kSilent || stop_ ||
            std::chrono::steady_clock::now() + kRetryPause > request_.lastTry)
            break;
        std::this_thread::sleep_for(kRetryPause);
    }
    ended_ = std::chrono::system_clock::now();
    finished_ = true;
}

bool StationProbe::Listed() const {
    const std::vector<std::wstring> paths = backend_.ListInterfaces();
    return std::find(paths.begin(), paths.end(), request_.path) != paths.end() &&
           backend_.LastOpenError() != HidOpenError::kGone;
}

// The handles are the examination's own and close after the attempt: the run opens its own.
ProbeOutcome StationProbe::TryOnce() {
    ScopedHidHandle query(backend_, backend_.Open(request_.path, HidAccess::kQuery));
    if (!query.IsValid())
        return Listed() ? ProbeOutcome::kSilent : ProbeOutcome::kGone;
    ScopedHidHandle write;
    ScopedHidHandle read;
    if (request_.mode == kModeOutputInput) {
        write = ScopedHidHandle(backend_, backend_.Open(request_.path, HidAccess::kWrite));
        read = ScopedHidHandle(backend_, backend_.Open(request_.path, HidAccess::kReadOverlapped));
    }
    const HidHandleSet handles{query.Get(), write.Get(), read.Get()};
    return ProbeDevice(*request_.lock, backend_, request_.mode, handles) ? ProbeOutcome::kAnswered
                                                                         : ProbeOutcome::kSilent;
}
