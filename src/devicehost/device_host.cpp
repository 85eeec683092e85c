#include "devicehost/device_host.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "devicehost/report_descriptor.h"
#include "system/whole_file.h"
#include "text/utf8.h"

namespace {

// A folder made in place (mkdir, then device.cfg written) is read this long after it
// appears, so its settings are there; moving a prepared folder in is never too early.
constexpr int kSettleMs = 50;
// Looks at the folder this often even without a change event (an event queue overflow).
constexpr int kRescanMs = 1000;
// How long Stop waits for descriptors of the nodes to be closed.
constexpr auto kClientsGoneWait = std::chrono::seconds(2);

void DrainFd(int fd) {
    char buffer[4096];
    while (read(fd, buffer, sizeof buffer) > 0) {
    }
}

}  // namespace

DeviceHost::DeviceHost(std::filesystem::path devices, bool holdWrites)
    : devices_(std::move(devices)),
      holdWrites_(holdWrites),
      folders_(backend_, devices_),
      unpluggedHandles_(std::make_shared<UnpluggedHandles>(devices_ / "unplugged")) {}

DeviceHost::~DeviceHost() {
    Stop();
    // A node whose descriptors are still open would be called after its end; the process
    // is ending anyway.
    for (auto& node : unplugged_) {
        if (node->OpenHandles() > 0)
            node.release();
    }
    unplugged_.clear();
    if (testbed_ != nullptr)
        g_object_unref(testbed_);
    if (inotify_ >= 0)
        close(inotify_);
    if (stop_ >= 0)
        close(stop_);
}

bool DeviceHost::Start(std::string* error) {
    inotify_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    stop_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (inotify_ < 0 || stop_ < 0 ||
        inotify_add_watch(inotify_, devices_.c_str(),
                          IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ONLYDIR) < 0) {
        *error = "cannot watch " + devices_.string();
        return false;
    }
    testbed_ = umockdev_testbed_new();
    Rescan();
    thread_ = std::thread([this] { Run(); });
    return true;
}

void DeviceHost::Stop() {
    if (thread_.joinable()) {
        const std::uint64_t one = 1;
        if (write(stop_, &one, sizeof one) < 0)
            std::perror("tarvo-devicehost: stop");
        thread_.join();
    }
    for (auto& [name, node] : nodes_) {
        node->Unplug();
        unplugged_.push_back(std::move(node));
    }
    nodes_.clear();
    // Descriptors of ended processes close asynchronously on the testbed's thread, which
    // still calls into the nodes until then.
    const auto deadline = std::chrono::steady_clock::now() + kClientsGoneWait;
    while (std::chrono::steady_clock::now() < deadline &&
           std::any_of(unplugged_.begin(), unplugged_.end(),
                       [](const auto& node) { return node->OpenHandles() > 0; })) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

void DeviceHost::Run() {
    using Clock = HidrawNode::Clock;
    auto rescanAt = Clock::now() + std::chrono::milliseconds(kRescanMs);
    for (;;) {
        std::vector<pollfd> fds = {{stop_, POLLIN, 0}, {inotify_, POLLIN, 0}};
        std::vector<HidrawNode*> polled;
        Clock::time_point wake = rescanAt;
        // Removed nodes too: their descriptors may still read what their queues hold.
        auto watch = [&](HidrawNode& node) {
            for (const int fd : node.PollFds()) {
                fds.push_back({fd, POLLIN, 0});
                polled.push_back(&node);
            }
            if (const auto deadline = node.NextDeadline())
                wake = std::min(wake, *deadline);
        };
        for (auto& [name, node] : nodes_)
            watch(*node);
        for (auto& node : unplugged_)
            watch(*node);
        const auto waitMs =
            std::chrono::ceil<std::chrono::milliseconds>(wake - Clock::now()).count();
        poll(fds.data(), fds.size(), static_cast<int>(std::max<decltype(waitMs)>(waitMs, 0)));
        if (fds[0].revents != 0)
            return;
        for (std::size_t i = 0; i < polled.size(); ++i) {
            if (fds[i + 2].revents != 0)
                polled[i]->OnPollReady(fds[i + 2].fd);
        }
        for (auto& [name, node] : nodes_)
            node->CheckTimers();
        for (auto& node : unplugged_)
            node->CheckTimers();
        if (fds[1].revents != 0) {
            DrainFd(inotify_);
            rescanAt = std::min(rescanAt, Clock::now() + std::chrono::milliseconds(kSettleMs));
        }
        if (Clock::now() >= rescanAt) {
            Rescan();
            rescanAt = Clock::now() + std::chrono::milliseconds(kRescanMs);
        }
    }
}

void DeviceHost::Rescan() {
    std::lock_guard<std::mutex> lock(foldersMutex_);
    folders_.Scan();
    // A device is what its device.cfg says or it is not there, as with tarvo-cli --sim.
    for (const SimFolderDevices::ConfigProblem& problem : folders_.TakeConfigProblems()) {
        std::fprintf(stderr, "tarvo-devicehost: %s\n", problem.text.c_str());
        refused_.insert(problem.devicePath);
    }
    const std::vector<SimFolderDevices::FolderDevice> devices = folders_.Devices();
    std::map<std::string, const SimFolderDevices::FolderDevice*> present;
    std::set<std::wstring> paths;
    for (const auto& device : devices) {
        paths.insert(device.device->Config().path);
        if (refused_.count(device.device->Config().path) == 0)
            present[device.folder.filename().string()] = &device;
    }
    // A refused folder that goes away may come back fixed.
    for (auto it = refused_.begin(); it != refused_.end();)
        it = paths.count(*it) != 0 ? std::next(it) : refused_.erase(it);
    for (auto it = nodes_.begin(); it != nodes_.end();) {
        if (present.count(it->first) != 0) {
            ++it;
            continue;
        }
        it->second->Unplug();
        unplugged_.push_back(std::move(it->second));
        it = nodes_.erase(it);
    }
    for (const auto& [name, device] : present) {
        if (nodes_.count(name) == 0)
            Plug(*device);
    }
}

// REQUIRES: foldersMutex_ held.
void DeviceHost::Plug(const SimFolderDevices::FolderDevice& folderDevice) {
    const std::string name = folderDevice.folder.filename().string();
    const SimDeviceConfig& config = folderDevice.device->Config();
    HidrawNodeSetup setup;
    setup.device = folderDevice.device;
    setup.options =
        ParseDeviceHostOptions(ReadWholeFile(folderDevice.folder / "device.cfg").value_or(""));
    ApplyDeviceFaults(setup.options, *setup.device);
    setup.folder = folderDevice.folder;
    setup.holdWrites = holdWrites_;
    setup.afterTransfer = [this] { Persist(); };
    setup.params.plugNumber = ++plugCount_;
    setup.unpluggedHandles = [handles = unpluggedHandles_, plug = plugCount_, name](int count) {
        handles->Report(plug, name, count);
    };
    setup.params.hidrawMinor = plugCount_ - 1;  // a replug gets a new name: hidrawN is not reused
    // The testbed's sysfs numbers its buses; a port of another form stays unknown there.
    if (!config.port.empty() && std::isdigit(static_cast<unsigned char>(config.port[0])))
        setup.params.port = config.port;
    setup.params.vendorId = config.vendorId;
    setup.params.productId = config.productId;
    setup.params.product = name;
    setup.params.serial = WideToUtf8(config.serialNumber);  // as sysfs holds HID_UNIQ
    setup.params.interruptOut = setup.options.interruptOut;
    setup.params.reportDescriptor = BuildReportDescriptor(
        {config.inputReportLength, config.outputReportLength, config.featureReportLength},
        setup.options.reportId);

    // A node that could not be added stays listed, so it is not tried again and again.
    auto node = std::make_unique<HidrawNode>(std::move(setup));
    std::string error;
    if (!node->Plug(testbed_, &error))
        std::fprintf(stderr, "tarvo-devicehost: %s: %s\n", name.c_str(), error.c_str());
    nodes_[name] = std::move(node);
}

void DeviceHost::Persist() {
    std::lock_guard<std::mutex> lock(foldersMutex_);
    folders_.Persist();
}
