#pragma once
// The records' way to the collector in the station's words, for the boards' headers and the
// event lines: "records: all sent", "records: 12 waiting, collector unreachable since
// 10:02:13" (late: waiting so for more than a minute).

#include <chrono>
#include <string>

#include "system/file_system.h"
#include "station/record_sender.h"

struct SendingView {
    std::string text;
    bool late = false;
};

// files: for the zone the time is shown in (null: UTC).
SendingView SendingViewOf(const SenderStatus& status, FileSystem* files,
                          std::chrono::system_clock::time_point now);

// The event line when the sender's state or its problem changed since the last call; empty
// otherwise (a count that changes is the header's, not an event).
class SendingEvents {
  public:
    std::string Next(const SenderStatus& status, FileSystem* files);

  private:
    bool first_ = true;
    SenderState state_ = SenderState::kStarting;
    std::string problem_;
};
