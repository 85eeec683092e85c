#include "station/sending_view.h"

#include "system/iso_time.h"

namespace {

std::string ClockTime(FileSystem* files, std::chrono::system_clock::time_point instant) {
    if (files != nullptr)
        return LocalClockTime(*files, instant);
    const std::string utc = IsoUtc(instant);
    return utc.substr(11, 8) + " UTC";
}

std::string Waiting(std::uint64_t count) {
    return "records: " + std::to_string(count) + " waiting";
}

}  // namespace

SendingView SendingViewOf(const SenderStatus& status, FileSystem* files,
                          std::chrono::system_clock::time_point now) {
    SendingView view;
    switch (status.state) {
        case SenderState::kStarting:
            view.text = "records: looking at the records file";
            break;
        case SenderState::kAllSent:
            view.text = "records: all sent";
            break;
        case SenderState::kSending:
            view.text = Waiting(status.waiting);
            break;
        case SenderState::kUnreachable:
            view.text = Waiting(status.waiting) + ", collector unreachable since " +
                        ClockTime(files, status.unreachableSince);
            view.late = now - status.unreachableSince > std::chrono::minutes(1);
            break;
        case SenderState::kHeldElsewhere:
            view.text = "records: " + status.problem + ", not this one";
            break;
        case SenderState::kFailed:
            view.text = Waiting(status.waiting) + ", not sent: " + status.problem;
            view.late = true;
            break;
        case SenderState::kEnded:
            view.text = status.allSentAtEnd ? "records: all sent" : Waiting(status.waiting);
            break;
    }
    if (status.tooLong > 0)
        view.text += "; " + std::to_string(status.tooLong) +
                     (status.tooLong == 1 ? " line is" : " lines are") +
                     " too long for a record, not sent";
    return view;
}

std::string SendingEvents::Next(const SenderStatus& status, FileSystem* files) {
    if (!first_ && status.state == state_ && status.problem == problem_)
        return {};
    first_ = false;
    state_ = status.state;
    problem_ = status.problem;
    std::string line = SendingViewOf(status, files, std::chrono::system_clock::now()).text;
    if (status.state == SenderState::kUnreachable && !status.problem.empty())
        line += " (" + status.problem + ")";
    return line;
}
