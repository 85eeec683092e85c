#include "station/unwritten_records.h"

#include "system/append_file.h"
#include "system/fs_path.h"
#include "text/utf8.h"

const wchar_t kUnwrittenRecordsName[] = L"unwritten-records.jsonl";

namespace {

// folder/kUnwrittenRecordsName; empty when it is no text.
std::wstring InFolder(const std::filesystem::path& folder) {
    std::wstring path;
    if (!DecodeUtf8((folder / FsPath(kUnwrittenRecordsName)).u8string(), &path))
        return std::wstring();
    return path;
}

}  // namespace

std::vector<std::wstring> UnwrittenRecordPlaces(const std::wstring& recordsPath,
                                                const std::wstring& stateFolder) {
    std::vector<std::wstring> places;
    for (const std::wstring& place :
         {InFolder(FsPath(AbsolutePath(recordsPath)).parent_path()),
          stateFolder.empty() ? std::wstring() : InFolder(FsPath(stateFolder))}) {
        if (!place.empty())
            places.push_back(place);
    }
    return places;
}

bool KeepUnwrittenRecord(const std::vector<std::wstring>& places, const std::string& line,
                         std::wstring* kept, std::string* error) {
    error->clear();
    for (const std::wstring& place : places) {
        AppendFile file;
        std::string why;
        if (file.Open(place, &why) && file.AppendLine(line, &why)) {
            *kept = place;
            return true;
        }
        *error += (error->empty() ? "" : "; ") + WideToUtf8(place) + ": " + why;
    }
    if (places.empty())
        *error = "no place to keep it";
    return false;
}
