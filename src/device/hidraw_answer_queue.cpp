#include "device/hidraw_answer_queue.h"

#include "device/hidraw_io.h"

void AnswerQueue::Owe() {
    std::lock_guard<std::mutex> lock(mutex_);
    ++owed_;
}

void AnswerQueue::CatchUp(bool counted, bool* late) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (counted) {
        DropOwed(owed_, late);
    }
    owed_ = 0;
    DiscardQueuedReports(fd_);
}

bool AnswerQueue::Take(std::uint8_t* report, std::size_t length, bool counted, bool* late) {
    std::lock_guard<std::mutex> lock(mutex_);
    const int stale = counted ? owed_ - 1 : 0;
    owed_ = 0;
    return DropOwed(stale, late) && ReadReport(fd_, report, length, kInputReportWait);
}

bool AnswerQueue::DropOwed(int count, bool* late) {
    for (int i = 0; i < count; ++i) {
        const Arrival arrival = DiscardReport(fd_, kInputReportWait);
        if (arrival == Arrival::kTimedOut) {
            *late = true;
        }
        if (arrival != Arrival::kReport) {
            return false;
        }
    }
    return true;
}
