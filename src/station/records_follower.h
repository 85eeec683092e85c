#pragma once
// The records file as its sender reads it: complete lines in order from where the collector's
// acknowledgements left off (kept in the state file beside it), never the unfinished line at
// its end (a writer that is still writing, or died mid-line). A file replaced under the same
// name is finished first, then the new one is read from its start; a file that shrank is read
// again from its start.

#include <cstdint>
#include <deque>
#include <string>

#include "station/send_state.h"
#include "system/followed_file.h"

// The longest record that is sent: the collector's 64 KiB messages hold the syslog header
// too. A longer line is no record (docs/records.md): it stays in the file, unsent.
constexpr std::size_t kMaxSentRecord = 65000;

class RecordsFollower {
  public:
    explicit RecordsFollower(std::wstring path);

    // Looks at the file again: opens it (from the saved state the first time), notices what
    // was appended, a replacement, a truncation. A missing file is no error: nothing waits.
    bool Refresh(std::string* error);
    // Complete lines not yet acknowledged.
    std::uint64_t Waiting() const { return waiting_; }
    // Lines left unsent because they are longer than kMaxSentRecord.
    std::uint64_t TooLong() const { return tooLong_; }
    // The next complete line not yet handed out, without its line end: false when there is
    // none (or it cannot be read: *error is set). Blank and overlong lines are passed over.
    bool NextLine(std::string* line, std::uint64_t* end, std::string* error);
    // Every line handed out so far is in flight no longer: they are handed out again.
    void Rewind();
    // The collector holds every line up to end (a value NextLine gave).
    void Acknowledged(std::uint64_t end);
    // Writes the state file when the acknowledged offset moved since the last save.
    bool Save(std::string* error);

  private:
    struct HandedOut {
        std::uint64_t end = 0;
        std::uint64_t lines = 0;
    };

    bool Reopen(bool fromSavedState, std::string* error);
    bool Scan(std::uint64_t size, std::string* error);
    void Restart();
    void PassOver(std::uint64_t end);
    bool LoadChunk(std::uint64_t from, std::string* error);

    std::wstring path_;
    FollowedFile file_;
    bool triedSavedState_ = false;
    std::uint64_t acknowledged_ = 0;
    std::uint64_t next_ = 0;         // the start of the next line to hand out
    std::uint64_t scanned_ = 0;      // bytes looked at for line ends
    std::uint64_t completeEnd_ = 0;  // just past the last line end seen
    std::uint64_t waiting_ = 0;      // complete lines from acknowledged_ to completeEnd_
    std::uint64_t tooLong_ = 0;
    std::deque<HandedOut> handedOut_;
    std::string chunk_;  // bytes from chunkStart_, read for NextLine
    std::uint64_t chunkStart_ = 0;
    bool dirty_ = false;  // acknowledged_ moved since the last save
};
