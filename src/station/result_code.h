#pragma once
// How a run on a device ended, as the number its record carries ("exitCode" of a device
// record). tarvo-cli exits with the same numbers for one device.

enum ResultCode : int {
    kResultOk = 0,             // success, also "already identical"
    kResultFailed = 1,         // a device operation failed
    kResultMismatch = 4,       // the device memory differs from the image
    kResultImageRefused = 5,   // the image was refused (dump: the file cannot be written)
    kResultInterrupted = 130,  // stopped after its current chunk
};
