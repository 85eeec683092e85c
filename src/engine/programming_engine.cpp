#include "engine/programming_engine.h"

#include <chrono>

#include "engine/burn.h"
#include "engine/verify.h"

void SleepPause(std::chrono::milliseconds duration) {
    std::this_thread::sleep_for(duration);
}

std::thread StartThread(std::function<void()> body) {
    return std::thread(std::move(body));
}

ProgrammingEngine::ProgrammingEngine(EngineWindow& window) : m_window(window) {}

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
    if (m_flags.m_bBusy || !target.IsValid() || !image)
        return false;
    try {
        Launch(kind, target, std::move(image));
    } catch (...) {
        // Whatever kept the worker from starting (no thread, no memory for the run), no run
        // exists: the start failed.
        m_flags.m_bBusy = false;
        return false;
    }
    return true;
}

void ProgrammingEngine::Launch(Kind kind, const DeviceTarget& target, SharedImage image) {
    // The previous worker cleared busy before its last post; let it finish that post.
    if (m_worker.joinable())
        m_worker.join();

    // Abort is cleared here rather than inside the run, so a close request that comes
    // before the worker is scheduled is not lost.
    m_flags.m_bAbort = false;
    m_flags.m_bBusy = true;
    m_runLength = static_cast<std::int32_t>(image->size());
    // Every post of the earlier runs is out, and none of this one yet.
    m_window.MarkRunStart(++runsStarted_);

    RunContext run;
    run.target = target;
    run.image = std::move(image);
    run.poster = &m_window;
    run.flags = &m_flags;
    run.pause = m_pause;
    if (kind == Kind::kBurn) {
        m_worker =
            startThread_([this, run = std::move(run)]() mutable { BurnWorker(std::move(run)); });
    } else {
        m_worker =
            startThread_([this, run = std::move(run)]() mutable { VerifyWorker(std::move(run)); });
    }
}

void ProgrammingEngine::BurnWorker(RunContext run) {
    m_flags.m_bBusy = true;
    // Results 1 and -1: Burn has cleared busy and posted the final state itself.
    if (Burn(run, m_texts) != 0)
        return;
    if (m_flags.m_bDevicePresent)
        m_window.ShowBurnStoppedBox();
    m_flags.m_bBusy = false;
    m_window.PostProgress(kProgressIdle, 0);
}

void ProgrammingEngine::VerifyWorker(RunContext run) {
    Verify(run);
}

void ProgrammingEngine::CancelAndWait() {
    if (m_flags.m_bBusy) {
        m_flags.m_bAbort = true;
        while (m_flags.m_bBusy)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (m_worker.joinable())
        m_worker.join();
}

void ProgrammingEngine::WaitUntilIdle() {
    while (m_flags.m_bBusy)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (m_worker.joinable())
        m_worker.join();
}
