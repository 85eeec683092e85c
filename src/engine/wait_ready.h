#pragma once
// The busy wait of a paged device after each write, as a burn runs it.

#include "device/device_target.h"
#include "engine/progress.h"

constexpr int kMaxReadyPolls = 1000;

// Polls up to 1000 times. 1: ready; 0: never ready (nothing posted); -1: a poll failed,
// after posting (2, 0).
int WaitReady(const DeviceTarget& target, ProgressPoster& poster);
