// The station's units over simulated devices: each plug a unit with its port, and the one look
// at it without a report that tells whether it is the station's, refused, or cannot be
// opened. No threads, no waits: the looks are called one after another.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "sim/sim_hid_backend.h"
#include "station/station_units.h"

namespace {

const std::wstring kPath = L"sim://station/1";

SimDeviceConfig Ours() {
    SimDeviceConfig config;
    config.path = kPath;
    config.port = "1-2";
    config.serialNumber = L"SN0001";
    return config;
}

UnitFilter OurProduct(std::vector<std::string> ports = {}) {
    return UnitFilter{DeviceIds{0x0A12, 0x0001}, std::move(ports)};
}

class StationUnitsTest : public ::testing::Test {
  protected:
    // The unit the first listing brings for the one device plugged.
    StationUnit& ListedUnit(StationUnits& units) {
        std::vector<int> born;
        EXPECT_TRUE(units.Listed(&born).empty());
        EXPECT_EQ(born.size(), 1u);
        return *units.Find(born.at(0));
    }

    SimHidBackend sim;
};

TEST_F(StationUnitsTest, ALookTellsTheStationsUnitsFromTheOthers) {
    const struct {
        const char* name;
        std::function<void(SimDeviceConfig&)> change;
        std::vector<std::string> ports;
        LookResult result;
        UnitStage stage;
    } cases[] = {
        {"ours", [](SimDeviceConfig&) {}, {}, LookResult::kOurs, UnitStage::kLooking},
        {"ours on a port of the station",
         [](SimDeviceConfig&) {},
         {"1-1", "1-2"},
         LookResult::kOurs,
         UnitStage::kLooking},
        {"on another port",
         [](SimDeviceConfig&) {},
         {"1-1"},
         LookResult::kNotOurs,
         UnitStage::kNotOurs},
        {"another product",
         [](SimDeviceConfig& c) { c.productId = 0x0002; },
         {},
         LookResult::kNotOurs,
         UnitStage::kNotOurs},
        {"no report layout of ours",
         [](SimDeviceConfig& c) { c.outputReportLength = c.inputReportLength = 0; },
         {},
         LookResult::kNotOurs,
         UnitStage::kNotOurs},
        {"ours, refused to this user",
         [](SimDeviceConfig& c) { c.openDenied = true; },
         {},
         LookResult::kNoAccess,
         UnitStage::kNoAccess},
        {"another product, refused",
         [](SimDeviceConfig& c) {
             c.openDenied = true;
             c.productId = 0x0002;
         },
         {},
         LookResult::kNotOurs,
         UnitStage::kNotOurs},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SimHidBackend backend;
        SimDeviceConfig config = Ours();
        c.change(config);
        ASSERT_NE(backend.AddDevice(config), nullptr);
        StationUnits units(backend, OurProduct(c.ports));
        std::vector<int> born;
        units.Listed(&born);
        ASSERT_EQ(born.size(), 1u);
        StationUnit& unit = *units.Find(born[0]);
        EXPECT_EQ(unit.port, "1-2");
        EXPECT_EQ(units.Look(unit), c.result);
        EXPECT_EQ(unit.stage, c.stage);
        if (c.result == LookResult::kOurs) {
            EXPECT_EQ(unit.seen.mode, kModeOutputInput);
            EXPECT_TRUE(unit.seen.hasSerialNumber);
            EXPECT_EQ(unit.seen.serialNumber, L"SN0001");
        }
    }
}

TEST_F(StationUnitsTest, ARefusedUnitIsToldOnceAndLookedAtAgain) {
    SimDeviceConfig config = Ours();
    config.openDenied = true;
    sim.AddDevice(config);
    StationUnits units(sim, OurProduct());
    StationUnit& unit = ListedUnit(units);
    EXPECT_EQ(units.Look(unit), LookResult::kNoAccess);
    EXPECT_EQ(units.Look(unit), LookResult::kLater);
    EXPECT_EQ(unit.stage, UnitStage::kNoAccess);
    EXPECT_EQ(unit.seen.productId, 0x0001);
}

TEST_F(StationUnitsTest, AUnitThatCannotBeOpenedFailsAfterItsTriesOnlyWhenItIsOurs) {
    for (const std::uint16_t product : {0x0001, 0x0002}) {
        SCOPED_TRACE(product);
        SimHidBackend backend;
        SimDeviceConfig config = Ours();
        config.productId = product;
        backend.AddDevice(config);
        backend.FailNextOpens(kPath, 100);
        StationUnits units(backend, OurProduct());
        std::vector<int> born;
        units.Listed(&born);
        StationUnit& unit = *units.Find(born.at(0));
        std::vector<LookResult> looks;
        for (int i = 0; i < 5; ++i)
            looks.push_back(units.Look(unit));
        const LookResult last = product == 0x0001 ? LookResult::kCannotOpen : LookResult::kNotOurs;
        EXPECT_EQ(looks, (std::vector<LookResult>{LookResult::kLater, LookResult::kLater,
                                                  LookResult::kLater, LookResult::kLater, last}));
    }
}

TEST_F(StationUnitsTest, ARemovalAndAReplugEndTheUnitAndBringANewOne) {
    std::shared_ptr<SimDevice> device = sim.AddDevice(Ours());
    StationUnits units(sim, OurProduct());
    const int first = ListedUnit(units).id;
    std::string oldPlug;
    ASSERT_TRUE(sim.GetPlugId(kPath, &oldPlug));
    // Pulled out and plugged in again between two listings: the system numbers the plug anew.
    sim.RemoveDevice(kPath);
    sim.PlugDevice(device);
    std::vector<int> born;
    EXPECT_EQ(units.Listed(&born), std::vector<int>{first});
    ASSERT_EQ(born.size(), 1u);
    EXPECT_NE(born[0], first);
    // The table no longer has the old unit; the station erases its record when it is done.
    units.Erase(first);
    EXPECT_EQ(units.Find(first), nullptr);
    ASSERT_NE(units.Find(born[0]), nullptr);
    EXPECT_EQ(units.Find(born[0])->port, "1-2");
    // The removal notice of the old plug comes late: it ends nothing.
    EXPECT_TRUE(units.Removed({PlugRemoval{kPath, oldPlug}}).empty());
    EXPECT_NE(units.Find(born[0]), nullptr);
}

}  // namespace
