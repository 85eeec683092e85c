// Many runs while the window thread rebuilds the device list, devices are unplugged and
// plugged again and closes are asked for at random moments. Meant for ThreadSanitizer.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "engine_fixture.h"

namespace {

bool MatchesImage(const std::vector<std::uint8_t>& memory, const ImageBytes& image) {
    for (std::size_t i = 0; i < image.size(); ++i) {
        if (i != 0x7FC0 && i != 0x7FC1 && memory[i] != image[i])
            return false;
    }
    return true;
}

TEST(EngineStress, RunsSurviveRebuildsUnplugsAndCloses) {
    SimHidBackend backend;
    SimDeviceConfig config;
    config.path = L"\\\\?\\hid#vid_0a12&pid_0001#stress";
    config.paged = true;
    config.busyPolls = 1;
    std::shared_ptr<SimDevice> device = backend.AddDevice(config);
    device->SetRecordTranscript(false);
    device->SetLatency(std::chrono::microseconds(10));

    RecordingWindow window;
    DeviceLink link(backend);
    std::mt19937 random(12345);
    int outcomes[3] = {0, 0, 0};  // stopped, failed, succeeded/matched
    {
        ProgrammingEngine engine(window);
        engine.SetPauseFunction([](std::chrono::milliseconds) {});
        auto refresh = [&] {
            engine.SetDevicePresent(link.EnumerateDevices() != nullptr);
            if (link.Head())
                link.OpenDevice(link.Head());
        };
        refresh();

        // Unplugs and plugs the device again from a thread of its own, like the system does.
        // It works in bursts (every other 100 runs), so that calm stretches let runs finish
        // however slow the machine is, and every ending is reached.
        std::atomic<bool> done{false};
        std::atomic<bool> unplugging{false};
        std::thread plugger([&] {
            std::mt19937 plugRandom(99);
            while (!done) {
                std::this_thread::sleep_for(std::chrono::microseconds(200 + plugRandom() % 800));
                if (unplugging && backend.RemoveDevice(config.path)) {
                    std::this_thread::sleep_for(std::chrono::microseconds(plugRandom() % 300));
                    backend.PlugDevice(device);
                }
            }
        });

        for (int i = 0; i < 1000; ++i) {
            unplugging = i / 100 % 2 == 1;
            if (!link.Selected().IsValid())
                refresh();
            const bool burn = random() % 2 == 0;
            const SharedImage image = MakeImage(random() % 700, i);
            const std::vector<std::uint8_t> before = device->Memory();
            window.Clear();
            const bool started = burn ? engine.StartBurn(link.Selected(), image)
                                      : engine.StartVerify(link.Selected(), image);
            if (!started)
                continue;
            const int action = random() % 4;
            if (action == 0) {
                std::this_thread::sleep_for(std::chrono::microseconds(random() % 100));
                engine.CancelAndWait();
            } else {
                while (engine.IsBusy()) {
                    if (random() % 3 == 0)
                        refresh();
                    std::this_thread::sleep_for(std::chrono::microseconds(random() % 300));
                }
                engine.WaitUntilIdle();
            }
            ASSERT_FALSE(window.Posts().empty());
            const int last = window.Posts().back().first;
            if (!burn)
                continue;
            const std::vector<std::uint8_t> after = device->Memory();
            if (last == kProgressSucceeded) {
                ++outcomes[2];
                EXPECT_TRUE(MatchesImage(after, *image)) << "run " << i;
            } else {
                ++outcomes[last == kProgressIdle ? 0 : 1];
                // A burn that did not finish leaves 0xFF at address 0, or the memory as it was.
                EXPECT_TRUE(after[0] == 0xFF || after == before || MatchesImage(after, *image))
                    << "run " << i << " state " << last << " size " << image->size() << " mem0 "
                    << int(after[0]) << " before0 " << int(before[0]);
            }
        }
        done = true;
        plugger.join();
        backend.PlugDevice(device);
    }
    link.FreeDeviceList();
    EXPECT_EQ(backend.OpenHandleCount(), 0);
    // The mix must have exercised every ending at least once to mean anything.
    EXPECT_GT(outcomes[0], 0);
    EXPECT_GT(outcomes[1], 0);
    EXPECT_GT(outcomes[2], 0);
}

}  // namespace
