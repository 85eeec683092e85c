#include "cli/progress_display.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <mutex>

#include "cli/json_output.h"

namespace {

constexpr int kBarWidth = 24;
constexpr int kLineWidth = 79;
constexpr auto kRedrawInterval = std::chrono::milliseconds(100);

int Percent(int position, int total) {
    return total > 0 ? static_cast<int>(static_cast<long long>(position) * 100 / total) : 100;
}

using Clock = std::chrono::steady_clock;

struct SlotState {
    bool started = false;
    bool done = false;
    bool ok = false;
    Clock::time_point phaseStart;  // where the rate of the phase is counted from
    int phaseStartPosition = 0;
    RunPhase phase = RunPhase::kWrite;
    int position = 0;
    int total = 0;
    int lastReported = -1;  // percent step (lines) or percent (JSON) reported last
};

// Shared by the three visible styles: the devices, their state and the lock.
class DisplayBase : public ProgressDisplay {
  public:
    DisplayBase(std::ostream& err, std::vector<ProgressDevice> devices)
        : err_(err), devices_(std::move(devices)), slots_(devices_.size()) {}

    void Update(int slot, RunPhase phase, int position, int total) override {
        std::lock_guard<std::mutex> lock(mutex_);
        SlotState& state = slots_.at(static_cast<std::size_t>(slot));
        const bool phaseChanged = !state.started || state.phase != phase;
        state.started = true;
        state.phase = phase;
        state.position = position;
        state.total = total;
        if (phaseChanged) {
            state.lastReported = -1;
            state.phaseStart = Clock::now();
            state.phaseStartPosition = position;
        }
        Show(static_cast<std::size_t>(slot), phaseChanged);
    }

  protected:
    // Called under the lock after a slot changed.
    virtual void Show(std::size_t slot, bool phaseChanged) = 0;

    std::ostream& err_;
    std::vector<ProgressDevice> devices_;
    std::vector<SlotState> slots_;
};

// Plain lines when a phase begins and at each 25 % step.
class LinesDisplay : public DisplayBase {
  public:
    using DisplayBase::DisplayBase;

  private:
    void Show(std::size_t slot, bool) override {
        SlotState& state = slots_[slot];
        const int step = Percent(state.position, state.total) / 25;
        if (step == state.lastReported)
            return;
        state.lastReported = step;
        err_ << devices_[slot].label + ": " + PhaseName(state.phase) + ' ' +
                    std::to_string(step * 25) + " %\n"
             << std::flush;
    }
};

// One JSON object per line at each phase change and whole percent.
class JsonLinesDisplay : public DisplayBase {
  public:
    using DisplayBase::DisplayBase;

  private:
    void Show(std::size_t slot, bool) override {
        SlotState& state = slots_[slot];
        const int percent = Percent(state.position, state.total);
        if (percent == state.lastReported)
            return;
        state.lastReported = percent;
        const ProgressDevice& device = devices_[slot];
        err_ << ProgressJsonLine(device.index, device.path, PhaseName(state.phase), state.position,
                                 state.total, percent) +
                    '\n'
             << std::flush;
    }
};

// One terminal line, redrawn at most ten times a second and at every phase change.
class BarDisplay : public DisplayBase {
  public:
    using DisplayBase::DisplayBase;

  private:
    void ClearLocked() override {
        if (shownWidth_ > 0)
            err_ << '\r' + std::string(shownWidth_, ' ') + '\r' << std::flush;
        shownWidth_ = 0;
    }

    void Done(int slot, bool ok) override {
        std::lock_guard<std::mutex> lock(mutex_);
        SlotState& state = slots_.at(static_cast<std::size_t>(slot));
        state.done = true;
        state.ok = ok;
        if (slots_.size() > 1)
            Show(static_cast<std::size_t>(slot), true);
    }

  private:
    // Bytes per second in the current phase; 0 until there is something to count.
    static double Rate(const SlotState& state, Clock::time_point now) {
        const double seconds = std::chrono::duration<double>(now - state.phaseStart).count();
        const int bytes = state.position - state.phaseStartPosition;
        return seconds > 0.05 && bytes > 0 ? bytes / seconds : 0;
    }

    // "18.2 KiB/s, 2 s left" for the given rate and bytes to go; empty without a rate.
    static std::string RateText(double rate, double bytesLeft) {
        if (rate <= 0)
            return "";
        char text[48];
        std::snprintf(text, sizeof text, "%.1f KiB/s, %d s left", rate / 1024,
                      static_cast<int>(bytesLeft / rate + 0.999));
        return text;
    }

    void Show(std::size_t, bool phaseChanged) override {
        const auto now = std::chrono::steady_clock::now();
        if (!phaseChanged && now - lastDraw_ < kRedrawInterval)
            return;
        lastDraw_ = now;
        std::string line = slots_.size() == 1 ? OneDevice(now) : SeveralDevices(now);
        const std::size_t width = line.size();
        if (width < shownWidth_)
            line.append(shownWidth_ - width, ' ');
        err_ << '\r' + line << std::flush;
        shownWidth_ = width;
    }

    std::string OneDevice(Clock::time_point now) const {
        const SlotState& state = slots_[0];
        const int percent = Percent(state.position, state.total);
        const int filled = percent * kBarWidth / 100;
        const std::string rate = RateText(Rate(state, now), state.total - state.position);
        std::string line = devices_[0].label + "  " + PhaseName(state.phase) + " [" +
                           std::string(filled, '#') + std::string(kBarWidth - filled, '.') + "] " +
                           std::to_string(percent) + " %" + (rate.empty() ? "" : "  " + rate);
        if (static_cast<int>(line.size()) > kLineWidth)
            line.resize(kLineWidth);
        return line;
    }

    // The devices side by side, then the rate of all runs together and the longest time
    // left; the devices' part is cut first when the line is too long.
    std::string SeveralDevices(Clock::time_point now) const {
        std::string line;
        double rate = 0;
        double longest = 0;
        for (std::size_t i = 0; i < slots_.size(); ++i) {
            const SlotState& state = slots_[i];
            if (!line.empty())
                line += " | ";
            line += devices_[i].index >= 0 ? "[" + std::to_string(devices_[i].index) + "] "
                                           : devices_[i].label + " ";
            if (state.done) {
                line += state.ok ? "OK" : "FAILED";
                continue;
            }
            line += state.started ? std::string(PhaseName(state.phase)) + " " +
                                        std::to_string(Percent(state.position, state.total)) + "%"
                                  : "waiting";
            const double own = Rate(state, now);
            rate += own;
            if (own > 0)
                longest = std::max(longest, (state.total - state.position) / own);
        }
        const std::string total = RateText(rate, longest * rate);
        const std::string tail = total.empty() ? "" : " | " + total;
        const std::size_t room = static_cast<std::size_t>(kLineWidth) - tail.size();
        if (line.size() > room)
            line.resize(room);
        return line + tail;
    }

    std::size_t shownWidth_ = 0;
    std::chrono::steady_clock::time_point lastDraw_;
};

class NoDisplay : public ProgressDisplay {
  public:
    void Update(int, RunPhase, int, int) override {}
};

}  // namespace

std::unique_ptr<ProgressDisplay> CreateProgressDisplay(ProgressStyle style, std::ostream& err,
                                                       std::vector<ProgressDevice> devices) {
    switch (style) {
        case ProgressStyle::kBar:
            return std::make_unique<BarDisplay>(err, std::move(devices));
        case ProgressStyle::kLines:
            return std::make_unique<LinesDisplay>(err, std::move(devices));
        case ProgressStyle::kJson:
            return std::make_unique<JsonLinesDisplay>(err, std::move(devices));
        case ProgressStyle::kNone:
            break;
    }
    return std::make_unique<NoDisplay>();
}
