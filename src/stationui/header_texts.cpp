#include "stationui/header_texts.h"

#include "stationui/shown_text.h"
#include "system/fs_path.h"

namespace {

constexpr std::size_t kShortSha = 12;

}  // namespace

std::wstring ImageLine(const ImageFacts& image) {
    if (image.path.empty())
        return L"Image: none chosen";
    std::wstring line = L"Image: " + ShownText(PathText(image.path.filename()));
    if (!image.loaded)
        return line + L"   (cannot be read)";
    if (image.hasTexts)
        line += L"   revision " + image.revision + L"   build " + image.build;
    if (!image.sha256.empty())
        line += L"   SHA-256 " + ShownText(image.sha256.substr(0, kShortSha)) + L"...";
    if (!image.note.empty())
        line += L"   - " + ShownText(image.note);
    return line;
}

std::wstring TallyLine(const BoardHeader& header, int interrupted) {
    std::wstring yield = L"--";
    if (header.firstPassUnits > 0)
        yield = std::to_wstring((header.firstPassOk * 100 + header.firstPassUnits / 2) /
                                header.firstPassUnits) +
                L" %";
    return L"OK " + std::to_wstring(header.ok) + L"    Failed " + std::to_wstring(header.failed) +
           L"    Stopped " + std::to_wstring(interrupted) + L"    Running " +
           std::to_wstring(header.running) + L"    First-pass yield " + yield;
}

std::wstring RecordsLine(const std::filesystem::path& recordsPath, const BoardHeader& header) {
    if (recordsPath.empty())
        return L"Records: none kept (the station file names no records file)";
    std::wstring line = L"Records: " + ShownText(PathText(recordsPath));
    if (!header.sending.empty())
        line += L"   - " + ShownText(header.sending) + L"   (to " + ShownText(header.sendingRoute) +
                L")";
    return line;
}

std::wstring ShiftLine(const RecordTags& tags, const std::vector<std::string>& asked,
                       const std::wstring& simulated) {
    std::wstring line;
    for (const auto& [key, value] : tags)
        line += (line.empty() ? L"Tags: " : L"   ") + ShownText(key) + L" " + ShownText(value);
    for (const std::string& key : asked)
        line += (line.empty() ? L"Tags: " : L"   ") + ShownText(key) + L" (asked at Start)";
    if (!simulated.empty())
        line += (line.empty() ? L"" : L"      ") + simulated + L": a rehearsal, not the line";
    return line;
}
