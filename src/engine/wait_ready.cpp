#include "engine/wait_ready.h"

int WaitReady(const DeviceTarget& target, ProgressPoster& poster) {
    for (int poll = 0; poll < kMaxReadyPolls; ++poll) {
        bool ready = false;
        if (!target.PollReady(&ready)) {
            poster.PostProgress(kProgressDownloadingFailed, 0);
            return -1;
        }
        if (ready) {
            return 1;
        }
    }
    return 0;
}
