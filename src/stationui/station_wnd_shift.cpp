// The station window's shift: the tags every record of a run carries, those the station file
// gives and those the operator enters at each Start, and what the header says of them.

#include "stationui/station_wnd.h"

#include "stationui/header_texts.h"
#include "stationui/shift_dlg.h"
#include "stationui/shown_text.h"
#include "system/fs_path.h"

bool CStationWnd::AskShift(RecordTags* tags) {
    const int count = static_cast<int>(m_station.asks.size());
    for (int i = 0; i < count; ++i) {
        const std::string& key = m_station.asks[static_cast<std::size_t>(i)];
        CShiftDlg dlg(key, i + 1, count, this);
        if (dlg.DoModal() != IDOK)
            return false;
        tags->emplace_back(key, dlg.Value());
    }
    return true;
}

std::wstring CStationWnd::ShiftText() const {
    std::wstring simulated;
    if (m_runner.AlwaysSimulated())
        simulated = L"Simulated devices";
    else if (!m_station.simulated.empty())
        simulated = L"Simulated devices from " + ShownText(PathText(m_station.simulated));
    if (m_runTags)
        return ShiftLine(*m_runTags, {}, simulated);
    return ShiftLine(m_station.tags, m_station.asks, simulated);
}
