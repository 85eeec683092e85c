#pragma once
// The device host's own device.cfg keys, read at plug-in: what the node's "kernel" offers
// and which of the simulator's faults the device shows.
//   control_reports=0   HIDIOCSOUTPUT/HIDIOCGINPUT fail with EINVAL (a kernel before 5.11)
//   answer=never        the device does not respond: no input report comes, and every
//                       control transfer (feature set and get, HIDIOCSOUTPUT/HIDIOCGINPUT, a
//                       write without an interrupt OUT endpoint) fails with ETIMEDOUT after
//                       the control time-out; a write over an interrupt OUT endpoint succeeds
//   control_timeout_ms=N the kernel's control time-out (5000, USB_CTRL_GET_TIMEOUT), shorter
//                       for tests that are not about its cost
//   answer=garbage      answers carry bytes unrelated to the request
//   ready=never         command 0x2D always answers "not ready"
//   unanswered=1d,29    requests with these command codes (hex) get no answer
//   answer_delay_ms=N   an answer to a write comes N ms later (a slow device)
//   answer_pipe=control answers come only through GET_REPORT (HIDIOCGINPUT), never as an
//                       input report on the interrupt pipe
//   report_ids=N        the report descriptor numbers its reports with ID N (1 to 255); the
//                       device takes a report whatever its first byte
//   open=denied         opening the node fails with EACCES (another user's device)
//   interrupt_out=1     the HID interface has an interrupt OUT endpoint (in sysfs)
// Another vendor's device is the simulator's vid= key. A new key here is a known key of
// SimFolderDevices::ParseConfig too, with its range (tarvo-cli --sim and the host refuse a
// device.cfg with keys or values they do not know).

#include <cstdint>
#include <string>
#include <vector>

class SimDevice;

struct DeviceHostOptions {
    bool controlReports = true;
    bool neverAnswer = false;
    bool garbageAnswers = false;
    bool neverReady = false;
    std::vector<std::uint8_t> unanswered;
    int answerDelayMs = 0;
    int controlTimeoutMs = 5000;
    bool answersOnlyByGetReport = false;
    std::uint8_t reportId = 0;  // 0: reports are not numbered
    bool openDenied = false;
    bool interruptOut = false;
};

DeviceHostOptions ParseDeviceHostOptions(const std::string& configText);
// Sets the simulator's fault injection of the device to what the options ask for.
void ApplyDeviceFaults(const DeviceHostOptions& options, SimDevice& device);
