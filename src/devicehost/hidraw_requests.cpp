// The node's side of the hidraw system calls: ioctls and writes, answered as the kernel's
// hidraw driver over a USB HID device answers them.

#include <linux/hidraw.h>
#include <linux/input.h>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "devicehost/hidraw_node.h"

namespace {

constexpr std::size_t kHidMaxBufferSize = 16384;  // the kernel's HID_MAX_BUFFER_SIZE

// ioctl numbers whose argument size varies (the kernel matches them by number).
constexpr unsigned kRawName = 0x04;
constexpr unsigned kRawPhys = 0x05;
constexpr unsigned kSetFeature = 0x06;
constexpr unsigned kGetFeature = 0x07;
constexpr unsigned kRawUniq = 0x08;
constexpr unsigned kSetInput = 0x09;
constexpr unsigned kGetInput = 0x0A;
constexpr unsigned kSetOutput = 0x0B;
constexpr unsigned kGetOutput = 0x0C;

// A local copy of the `length` bytes the ioctl argument points to; umockdev writes it
// back into the caller's memory when the call completes. Null for a null pointer.
std::uint8_t* Resolve(UMockdevIoctlData* arg, std::size_t length) {
    GError* error = nullptr;
    UMockdevIoctlData* data = umockdev_ioctl_data_resolve(arg, 0, length, &error);
    g_clear_error(&error);
    if (data == nullptr)
        return nullptr;
    g_object_unref(data);  // the argument keeps its resolved parts until completion
    return data->data;
}

long Fail(int* error, int code) {
    *error = code;
    return -1;
}

}  // namespace

// In the order of the kernel's hidraw_ioctl: the fixed requests, then the report requests
// by number alone, then the read-only string requests.
void HidrawNode::HandleIoctl(UMockdevIoctlClient* client) {
    const unsigned long request = umockdev_ioctl_client_get_request(client);
    UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
    int error = 0;
    long result = -1;
    const unsigned number = _IOC_NR(request);
    // Before 5.11 the kernel knew only the feature report requests.
    const bool control = setup_.options.controlReports;
    if (!plugged_) {
        error = ENODEV;
    } else if (request == HIDIOCGRDESCSIZE || request == HIDIOCGRDESC ||
               request == HIDIOCGRAWINFO) {
        result = Identify(request, arg, &error);
    } else if (_IOC_TYPE(request) != 'H') {
        error = EINVAL;
    } else if (setup_.options.neverAnswer &&
               (number == kSetFeature || number == kGetFeature ||
                (control && (number == kSetOutput || number == kGetInput)))) {
        StallUntilTimeout(client);
        return;
    } else if (number == kSetFeature ||
               (control && (number == kSetInput || number == kSetOutput))) {
        result = SetReport(request, arg, &error);
    } else if (number == kGetFeature ||
               (control && (number == kGetInput || number == kGetOutput))) {
        result = GetReport(request, arg, &error);
    } else if (_IOC_DIR(request) != _IOC_READ) {
        error = EINVAL;
    } else {
        result = Identify(request, arg, &error);
    }
    umockdev_ioctl_client_complete(client, result, error);
}

long HidrawNode::Identify(unsigned long request, UMockdevIoctlData* arg, int* error) {
    const std::vector<std::uint8_t>& descriptor = setup_.params.reportDescriptor;
    if (request == HIDIOCGRDESCSIZE) {
        auto* size = Resolve(arg, sizeof(int));
        if (size == nullptr)
            return Fail(error, EFAULT);
        const int value = static_cast<int>(descriptor.size());
        std::memcpy(size, &value, sizeof value);
        return 0;
    }
    if (request == HIDIOCGRDESC) {
        auto* out = reinterpret_cast<hidraw_report_descriptor*>(
            Resolve(arg, sizeof(hidraw_report_descriptor)));
        if (out == nullptr)
            return Fail(error, EFAULT);
        if (out->size > HID_MAX_DESCRIPTOR_SIZE - 1)
            return Fail(error, EINVAL);
        std::copy_n(descriptor.begin(), std::min<std::size_t>(out->size, descriptor.size()),
                    out->value);
        return 0;
    }
    if (request == HIDIOCGRAWINFO) {
        auto* info = reinterpret_cast<hidraw_devinfo*>(Resolve(arg, sizeof(hidraw_devinfo)));
        if (info == nullptr)
            return Fail(error, EFAULT);
        info->bustype = BUS_USB;
        info->vendor = static_cast<__s16>(setup_.device->Config().vendorId);
        info->product = static_cast<__s16>(setup_.device->Config().productId);
        return 0;
    }
    const unsigned number = _IOC_NR(request);
    if (_IOC_DIR(request) == _IOC_READ &&
        (number == kRawName || number == kRawPhys || number == kRawUniq)) {
        const std::string& text = number == kRawName   ? record_.name
                                  : number == kRawPhys ? record_.phys
                                                       : setup_.params.serial;
        const std::size_t length = std::min<std::size_t>(text.size() + 1, _IOC_SIZE(request));
        if (length == 0)
            return 0;
        auto* out = Resolve(arg, length);
        if (out == nullptr)
            return Fail(error, EFAULT);
        std::memcpy(out, text.c_str(), length);
        return static_cast<long>(length);
    }
    return Fail(error, ENOTTY);
}

// HIDIOCSFEATURE, and the control-pipe SET_REPORT of an output report (HIDIOCSOUTPUT).
long HidrawNode::SetReport(unsigned long request, UMockdevIoctlData* arg, int* error) {
    const unsigned number = _IOC_NR(request);
    if (number == kSetInput)
        return Fail(error, EPIPE);  // the device has no input report to be set
    const std::size_t length = _IOC_SIZE(request);
    if (length < 2 || length > kHidMaxBufferSize)
        return Fail(error, EINVAL);
    const std::uint8_t* report = Resolve(arg, length);
    if (report == nullptr)
        return Fail(error, EFAULT);
    const bool feature = number == kSetFeature;
    const bool ok = AcceptsReportId(report[0]) &&
                    setup_.device->HandleSend(
                        feature ? SimTransferKind::kSetFeature : SimTransferKind::kSetOutput,
                        feature ? HidAccess::kQuery : HidAccess::kWrite, report, length);
    setup_.afterTransfer();
    return ok ? static_cast<long>(length) : Fail(error, EPIPE);
}

// HIDIOCGFEATURE, and the control-pipe GET_REPORT of an input report (HIDIOCGINPUT): the
// device's answer to its latest request.
long HidrawNode::GetReport(unsigned long request, UMockdevIoctlData* arg, int* error) {
    const unsigned number = _IOC_NR(request);
    if (number == kGetOutput)
        return Fail(error, EPIPE);
    const std::size_t length = _IOC_SIZE(request);
    if (length < 2 || length > kHidMaxBufferSize)
        return Fail(error, EINVAL);
    std::uint8_t* report = Resolve(arg, length);
    if (report == nullptr)
        return Fail(error, EFAULT);
    const bool feature = number == kGetFeature;
    const bool ok = AcceptsReportId(report[0]) &&
                    setup_.device->HandleReceive(
                        feature ? SimTransferKind::kGetFeature : SimTransferKind::kGetInput,
                        feature ? HidAccess::kQuery : HidAccess::kReadOverlapped, report, length);
    setup_.afterTransfer();
    if (!ok)
        return Fail(error, setup_.options.neverAnswer ? ETIMEDOUT : EPIPE);
    return static_cast<long>(kHidReportSize);
}

void HidrawNode::StallUntilTimeout(UMockdevIoctlClient* client) {
    g_object_ref(client);
    std::lock_guard<std::mutex> lock(mutex_);
    stalled_.push_back(
        {Clock::now() + std::chrono::milliseconds(setup_.options.controlTimeoutMs), client});
    const std::uint64_t one = 1;
    if (write(wake_, &one, sizeof one) < 0)
        perror("tarvo-devicehost: wake");
}

// A device without numbered reports refuses any but report 0; one with them is taken to
// ignore the ID byte, so that a program which sends report 0 to it is seen to be answered.
bool HidrawNode::AcceptsReportId(std::uint8_t id) const {
    return id == 0 || setup_.options.reportId != 0;
}

// A write is an output report over the interrupt pipe. The device answers it with one
// input report, which is in the node before the write returns (or answer_delay_ms later),
// unless it answers only through GET_REPORT.
void HidrawNode::HandleWrite(UMockdevIoctlClient* client) {
    UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
    const std::size_t length = arg->data_len > 0 ? static_cast<std::size_t>(arg->data_len) : 0;
    int error = 0;
    long result = -1;
    if (!plugged_) {
        error = ENODEV;
    } else if (length < 2 || length > kHidMaxBufferSize) {
        error = EINVAL;
    } else if (setup_.options.neverAnswer && !setup_.options.interruptOut) {
        // Without an interrupt OUT endpoint the report is a SET_REPORT on the control pipe.
        StallUntilTimeout(client);
        return;
    } else if (!AcceptsReportId(arg->data[0]) ||
               !setup_.device->HandleSend(SimTransferKind::kSetOutput, HidAccess::kWrite, arg->data,
                                          length)) {
        setup_.afterTransfer();
        error = EPIPE;
    } else if (setup_.options.answersOnlyByGetReport) {
        setup_.afterTransfer();
        result = static_cast<long>(length);
    } else {
        HidReport answer{};
        const bool answered = setup_.device->HandleReceive(
            SimTransferKind::kGetInput, HidAccess::kReadOverlapped, answer.data(), answer.size());
        setup_.afterTransfer();
        result = static_cast<long>(length);
        if (answered) {
            std::vector<std::uint8_t> input(answer.begin() + 1, answer.end());
            if (setup_.options.answerDelayMs > 0) {
                std::lock_guard<std::mutex> lock(mutex_);
                delayed_.push_back(
                    {Clock::now() + std::chrono::milliseconds(setup_.options.answerDelayMs),
                     std::move(input)});
                const std::uint64_t one = 1;
                if (write(wake_, &one, sizeof one) < 0)
                    perror("tarvo-devicehost: wake");
            } else if (setup_.holdWrites) {
                g_object_ref(client);
                if (PushReport(std::move(input), client, result))
                    return;  // completed once the answer has been read
                g_object_unref(client);
            } else {
                PushReport(std::move(input), nullptr, 0);
            }
        }
    }
    umockdev_ioctl_client_complete(client, result, error);
}
