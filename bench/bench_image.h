#pragma once
// The 32 KiB image the burn benchmarks write: random bytes, with 0xFF in the first two
// serial-number bytes as a burn leaves them, so the verify after the burn matches.

#include <memory>
#include <random>

#include "engine/burn.h"

inline SharedImage BenchImage() {
    std::mt19937 random(42);
    auto image = std::make_shared<ImageBytes>(32768);
    for (auto& byte : *image)
        byte = static_cast<std::uint8_t>(random());
    (*image)[kSerialNumberAddress] = 0xFF;
    (*image)[kSerialNumberAddress + 1] = 0xFF;
    return image;
}
