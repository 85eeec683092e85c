#include "station/unit_table.h"

#include <algorithm>
#include <cwctype>
#include <set>

#include "text/utf8.h"

namespace {

std::wstring Folded(std::wstring path) {
    for (wchar_t& c : path)
        c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
    return path;
}

}  // namespace

std::string PlugSystemId(const std::wstring& path, const std::string& plugNumber) {
    return WideToUtf8(Folded(path)) + '\n' + plugNumber;
}

const Unit& UnitTable::Arrived(const std::string& systemId, const std::wstring& path, bool* born) {
    const auto live = std::find_if(units_.begin(), units_.end(),
                                   [&](const Unit& unit) { return unit.systemId == systemId; });
    *born = live == units_.end();
    if (!*born)
        return *live;
    units_.push_back(Unit{++lastId_, systemId, path});
    return units_.back();
}

int UnitTable::Removed(const std::string& systemId) {
    const auto live = std::find_if(units_.begin(), units_.end(),
                                   [&](const Unit& unit) { return unit.systemId == systemId; });
    if (live == units_.end())
        return 0;
    const int id = live->id;
    units_.erase(live);
    return id;
}

std::vector<int> UnitTable::Listed(const std::vector<ListedPlug>& plugs, std::vector<int>* born) {
    std::set<std::string> present;
    for (const ListedPlug& plug : plugs)
        present.insert(plug.systemId);
    std::vector<int> ended;
    for (auto it = units_.begin(); it != units_.end();) {
        if (present.count(it->systemId) != 0) {
            ++it;
            continue;
        }
        ended.push_back(it->id);
        it = units_.erase(it);
    }
    for (const ListedPlug& plug : plugs) {
        bool isNew = false;
        const Unit& unit = Arrived(plug.systemId, plug.path, &isNew);
        if (isNew && born != nullptr)
            born->push_back(unit.id);
    }
    return ended;
}

const Unit* UnitTable::AtPath(const std::wstring& path) const {
    const std::wstring folded = Folded(path);
    for (const Unit& unit : units_) {
        if (Folded(unit.path) == folded)
            return &unit;
    }
    return nullptr;
}

const Unit* UnitTable::Find(int id) const {
    for (const Unit& unit : units_) {
        if (unit.id == id)
            return &unit;
    }
    return nullptr;
}
