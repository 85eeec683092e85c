#include "station/station_probes.h"

#include <algorithm>

LeftProbes::LeftProbes() = default;
LeftProbes::~LeftProbes() = default;

void StationProbes::Start(int unit, HidBackend& backend, ProbeRequest request) {
    probing_[unit] = std::make_unique<StationProbe>(backend, std::move(request));
}

std::vector<std::pair<int, std::unique_ptr<StationProbe>>> StationProbes::TakeFinished(
    bool* anySilent) {
    std::vector<std::pair<int, std::unique_ptr<StationProbe>>> ended;
    *anySilent = false;
    for (auto it = probing_.begin(); it != probing_.end();) {
        if (!it->second->Finished()) {
            ++it;
            continue;
        }
        *anySilent = *anySilent || it->second->Outcome() == ProbeOutcome::kSilent;
        ended.emplace_back(it->first, std::move(it->second));
        it = probing_.erase(it);
    }
    return ended;
}

void StationProbes::Abandon(int unit) {
    const auto it = probing_.find(unit);
    if (it == probing_.end())
        return;
    abandoned_.push_back(std::move(it->second));
    probing_.erase(it);
}

void StationProbes::Prune() {
    abandoned_.erase(std::remove_if(abandoned_.begin(), abandoned_.end(),
                                    [](const auto& probe) { return probe->Finished(); }),
                     abandoned_.end());
}

std::shared_ptr<LeftProbes> StationProbes::Leave() {
    auto left = std::make_shared<LeftProbes>();
    for (auto& entry : probing_)
        left->probes.push_back(std::move(entry.second));
    probing_.clear();
    for (auto& probe : abandoned_)
        left->probes.push_back(std::move(probe));
    abandoned_.clear();
    if (left->probes.empty())
        return nullptr;
    return left;
}
