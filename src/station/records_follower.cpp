#include "station/records_follower.h"

#include <algorithm>
#include <utility>

namespace {

constexpr std::size_t kReadBytes = 1 << 20;

bool Blank(const std::string& line) {
    return line.find_first_not_of(" \t\r") == std::string::npos;
}

}  // namespace

RecordsFollower::RecordsFollower(std::wstring path) : path_(std::move(path)) {}

void RecordsFollower::Restart() {
    acknowledged_ = next_ = scanned_ = completeEnd_ = waiting_ = 0;
    handedOut_.clear();
    chunk_.clear();
    chunkStart_ = 0;
    dirty_ = true;
}

bool RecordsFollower::Reopen(bool fromSavedState, std::string* error) {
    if (!file_.Open(path_, error))
        return false;
    Restart();
    SendState saved;
    if (!fromSavedState || !LoadSendState(path_, &saved) || saved.file != file_.Identity())
        return true;
    std::uint64_t size = 0;
    if (!file_.Size(&size, error))
        return false;
    if (size < saved.acknowledged)
        return true;  // shorter than what was sent: a new file in the old one's place
    std::string tail;
    const std::uint64_t from =
        saved.acknowledged > kTailBytes ? saved.acknowledged - kTailBytes : 0;
    if (!file_.ReadAt(from, static_cast<std::size_t>(saved.acknowledged - from), &tail, error))
        return false;
    if (TailChecksum(tail) != saved.tail)
        return true;  // the same identity, other bytes: also a new file
    acknowledged_ = next_ = scanned_ = completeEnd_ = saved.acknowledged;
    dirty_ = false;
    return true;
}

bool RecordsFollower::Refresh(std::string* error) {
    FileIdentity named;
    const bool present = IdentifyFile(path_, &named);
    if (!file_.IsOpen()) {
        if (!present)
            return true;
        const bool fromSaved = !triedSavedState_;
        triedSavedState_ = true;
        if (!Reopen(fromSaved, error))
            return false;
    }
    std::uint64_t size = 0;
    if (!file_.Size(&size, error))
        return false;
    if (size < scanned_) {
        Restart();  // truncated in place: what it holds now is new
    }
    if (!Scan(size, error))
        return false;
    // Another file under the name: this one's complete lines first, then the new one.
    if (present && named != file_.Identity() && acknowledged_ == completeEnd_ &&
        handedOut_.empty() && scanned_ == size) {
        if (!Reopen(false, error))
            return false;
        return Refresh(error);
    }
    return true;
}

bool RecordsFollower::Scan(std::uint64_t size, std::string* error) {
    while (scanned_ < size) {
        std::string bytes;
        const std::size_t count =
            static_cast<std::size_t>(std::min<std::uint64_t>(size - scanned_, kReadBytes));
        if (!file_.ReadAt(scanned_, count, &bytes, error))
            return false;
        if (bytes.empty())
            break;
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            if (bytes[i] == '\n') {
                ++waiting_;
                completeEnd_ = scanned_ + i + 1;
            }
        }
        scanned_ += bytes.size();
    }
    return true;
}

bool RecordsFollower::LoadChunk(std::uint64_t from, std::string* error) {
    chunk_.clear();
    chunkStart_ = from;
    const std::size_t count =
        static_cast<std::size_t>(std::min<std::uint64_t>(completeEnd_ - from, kReadBytes));
    return file_.ReadAt(from, count, &chunk_, error);
}

void RecordsFollower::PassOver(std::uint64_t end) {
    // Nothing in flight before it: it needs no acknowledgement. Otherwise the answer to the
    // line before covers it.
    if (handedOut_.empty()) {
        acknowledged_ = end;
        --waiting_;
        dirty_ = true;
    } else {
        handedOut_.back().end = end;
        ++handedOut_.back().lines;
    }
    next_ = end;
}

bool RecordsFollower::NextLine(std::string* line, std::uint64_t* end, std::string* error) {
    while (next_ < completeEnd_) {
        std::size_t at = static_cast<std::size_t>(next_ - chunkStart_);
        std::size_t lineEnd = std::string::npos;
        if (next_ >= chunkStart_ && at < chunk_.size())
            lineEnd = chunk_.find('\n', at);
        if (lineEnd == std::string::npos) {
            if (!LoadChunk(next_, error))
                return false;
            at = 0;
            lineEnd = chunk_.find('\n');
        }
        if (lineEnd == std::string::npos) {
            // Longer than a chunk: certainly no record. Its end is further on.
            ++tooLong_;
            std::uint64_t from = chunkStart_ + chunk_.size();
            while (lineEnd == std::string::npos) {
                if (!LoadChunk(from, error))
                    return false;
                lineEnd = chunk_.find('\n');
                from = chunkStart_ + chunk_.size();
            }
            PassOver(chunkStart_ + lineEnd + 1);
            continue;
        }
        const std::uint64_t after = chunkStart_ + lineEnd + 1;
        if (lineEnd - at > kMaxSentRecord) {
            ++tooLong_;
            PassOver(after);
            continue;
        }
        line->assign(chunk_, at, lineEnd - at);
        if (Blank(*line)) {
            PassOver(after);
            continue;
        }
        handedOut_.push_back({after, 1});
        next_ = after;
        *end = after;
        return true;
    }
    return false;
}

void RecordsFollower::Rewind() {
    handedOut_.clear();
    next_ = acknowledged_;
}

void RecordsFollower::Acknowledged(std::uint64_t end) {
    while (!handedOut_.empty() && handedOut_.front().end <= end) {
        waiting_ -= handedOut_.front().lines;
        acknowledged_ = handedOut_.front().end;
        handedOut_.pop_front();
        dirty_ = true;
    }
}

bool RecordsFollower::Save(std::string* error) {
    if (!dirty_ || !file_.IsOpen())
        return true;
    SendState state;
    state.file = file_.Identity();
    state.size = std::max(scanned_, acknowledged_);
    state.acknowledged = acknowledged_;
    std::string tail;
    const std::uint64_t from = acknowledged_ > kTailBytes ? acknowledged_ - kTailBytes : 0;
    if (!file_.ReadAt(from, static_cast<std::size_t>(acknowledged_ - from), &tail, error))
        return false;
    state.tail = TailChecksum(tail);
    if (!SaveSendState(path_, state, error))
        return false;
    dirty_ = false;
    return true;
}
