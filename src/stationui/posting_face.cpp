#include "stationui/posting_face.h"

#include "system/append_file.h"
#include "text/utf8.h"

void PostingFace::Board(const StationBoard& board) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        view_.board = board;
        view_.hasBoard = true;
    }
    Post();
}

void PostingFace::Event(StationEvent, const StationSlot&, const std::string&) {
    // The board shows every event at the next tick.
}

void PostingFace::Message(const std::string& line) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        view_.messages.push_back(line);
    }
    Post();
}

void PostingFace::RecordLost(const std::string& error, bool first, const std::string& line) {
    std::string keepError;
    const bool kept = KeepUnwritten(line, &keepError);
    std::string message = "A record could not be written: " + error;
    if (first)
        message += ". No more runs start";
    message += kept ? "; it is kept in " + WideToUtf8(unwrittenPath_)
                    : "; it could not be kept elsewhere either (" + keepError + ")";
    Message(message);
}

void PostingFace::Ended(const std::string& line) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        view_.endLine = line;
    }
    Post();
}

std::string PostingFace::StopText(StopReason reason) const {
    if (reason == StopReason::kTerminated)
        return "stopped by the operator (the station window was closed)";
    if (reason == StopReason::kSessionEnd)
        return "Windows is logging off or shutting down";
    return "stopped by the operator (Stop)";
}

int PostingFace::EndCode(const StationEnd& end) const {
    return EndResultCode(end);
}

void PostingFace::Finished(int endCode) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        view_.ended = true;
        view_.endCode = endCode;
    }
    // Always posted: the window waits for this one to let the run go.
    ::PostMessageW(window_, message_, 0, 0);
}

StationView PostingFace::Take() {
    // Cleared first: news that comes while the copy is made posts again.
    posted_ = false;
    std::lock_guard<std::mutex> lock(mutex_);
    return view_;
}

void PostingFace::Post() {
    if (!posted_.exchange(true))
        ::PostMessageW(window_, message_, 0, 0);
}

bool PostingFace::KeepUnwritten(const std::string& line, std::string* error) {
    if (unwrittenPath_.empty()) {
        *error = "no place is set for them";
        return false;
    }
    AppendFile file;
    return file.Open(unwrittenPath_, error) && file.AppendLine(line, error);
}
