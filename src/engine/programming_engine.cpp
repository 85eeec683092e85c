#include "engine/programming_engine.h"

#include <chrono>
#include <system_error>

#include "engine/burn.h"
#include "engine/verify.h"

void SleepPause(std::chrono::milliseconds duration) {
    std::this_thread::sleep_for(duration);
}

ProgrammingEngine::ProgrammingEngine(EngineWindow& window) : window_(window) {}

ProgrammingEngine::~ProgrammingEngine() {
    CancelAndWait();
}

bool ProgrammingEngine::StartBurn(const DeviceTarget& target, SharedImage image) {
    return Start(Kind::kBurn, target, std::move(image));
}

bool ProgrammingEngine::StartVerify(const DeviceTarget& target, SharedImage image) {
    return Start(Kind::kVerify, target, std::move(image));
}

bool ProgrammingEngine::Start(Kind kind, const DeviceTarget& target, SharedImage image) {
    if (flags_.m_bBusy || !target.IsValid() || !image)
        return false;
    // The previous worker cleared busy before its last post; let it finish that post.
    if (worker_.joinable())
        worker_.join();

    // Abort is cleared here rather than inside the run, so a close request that comes
    // before the worker is scheduled is not lost.
    flags_.m_bAbort = false;
    flags_.m_bBusy = true;
    runLength_ = static_cast<std::int32_t>(image->size());

    RunContext run;
    run.target = target;
    run.image = std::move(image);
    run.poster = &window_;
    run.flags = &flags_;
    run.pause = pause_;
    try {
        if (kind == Kind::kBurn) {
            worker_ = std::thread(&ProgrammingEngine::BurnWorker, this, std::move(run));
        } else {
            worker_ = std::thread(&ProgrammingEngine::VerifyWorker, this, std::move(run));
        }
    } catch (const std::system_error&) {
        flags_.m_bBusy = false;
        return false;
    }
    return true;
}

void ProgrammingEngine::BurnWorker(RunContext run) {
    flags_.m_bBusy = true;
    // Results 1 and -1: Burn has cleared busy and posted the final state itself.
    if (Burn(run, texts_) != 0)
        return;
    if (flags_.m_bDevicePresent)
        window_.ShowBurnStoppedBox();
    flags_.m_bBusy = false;
    window_.PostProgress(kProgressIdle, 0);
}

void ProgrammingEngine::VerifyWorker(RunContext run) {
    Verify(run);
}

void ProgrammingEngine::CancelAndWait() {
    if (flags_.m_bBusy) {
        flags_.m_bAbort = true;
        while (flags_.m_bBusy)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (worker_.joinable())
        worker_.join();
}

void ProgrammingEngine::WaitUntilIdle() {
    while (flags_.m_bBusy)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (worker_.joinable())
        worker_.join();
}
