#pragma once
// Finding the devices a command is to work on: enumerate, wait for a match if asked to,
// apply the selection, and say clearly why nothing (or too much) was found.

#include <vector>

#include "cli/command_context.h"

struct FoundDevices {
    bool found = false;
    int exitCode = 0;  // when not found: 3, or 130 when a wait was interrupted
    std::vector<ListedDevice> devices;
};

// Waits up to --wait seconds for a match; without --wait only when waitWithoutLimit
// (the `wait` command), until a match or Ctrl+C.
FoundDevices FindSelectedDevices(CommandContext& context, DeviceSource& devices,
                                 DeviceInventory& inventory, bool waitWithoutLimit);

// Tells, on stderr, which interfaces could not be opened for lack of permission and what
// to do about it; with -v also what the HID stack let the program know.
void TellInaccessible(const CommandContext& context, DeviceSource& devices,
                      const DeviceInventory& inventory);

// Makes the inventory tell only of refused interfaces that could be ours: those the
// permission fix covers, or with the IDs --device gives, or whose IDs cannot be known
// without opening them.
void FilterDenied(const CommandContext& context, DeviceSource& devices, DeviceInventory& inventory);
