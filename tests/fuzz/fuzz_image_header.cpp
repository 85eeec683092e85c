// Any image file under any zone record: a load never crashes, accepts exactly the files of
// at most MAX_IMAGE_SIZE bytes with their content, and a reload of the unchanged file
// changes nothing. Conversions that succeed are consistent.

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <vector>

#include "image/image_file.h"
#include "system/memory_file_system.h"

namespace {

void Check(bool condition) {
    if (!condition) {
        __builtin_trap();
    }
}

TimeZoneDate FuzzedDate(FuzzedDataProvider& input) {
    TimeZoneDate date;
    date.fixedDate = input.ConsumeBool();
    date.month = input.ConsumeIntegralInRange(-1, 13);
    date.dayOfWeek = input.ConsumeIntegralInRange(-1, 7);
    date.day = input.ConsumeIntegralInRange(-1, 32);
    date.hour = input.ConsumeIntegralInRange(-200, 200);
    date.minute = input.ConsumeIntegralInRange(-1, 60);
    date.second = input.ConsumeIntegralInRange(-1, 60);
    date.milliseconds = input.ConsumeIntegralInRange(-1, 1000);
    return date;
}

TimeZoneRules FuzzedZone(FuzzedDataProvider& input) {
    TimeZoneRules zone;
    zone.bias = input.ConsumeIntegralInRange(-kMaxBiasMinutes - 10, kMaxBiasMinutes + 10);
    zone.standardBias = input.ConsumeIntegralInRange(-120, 120);
    zone.daylightBias = input.ConsumeIntegralInRange(-kMaxBiasMinutes - 10, kMaxBiasMinutes + 10);
    zone.standardDate = FuzzedDate(input);
    zone.daylightDate = FuzzedDate(input);
    return zone;
}

void CheckConversion(std::uint64_t utc, const TimeZoneRules& zone) {
    std::uint64_t local = 0;
    CalendarTime fields;
    if (!ConvertFileTime(utc, zone, &local, &fields)) {
        return;
    }
    const std::int64_t offset = static_cast<std::int64_t>(local - utc);
    Check(offset <= 2 * kMaxBiasMinutes * kFileTimeUnitsPerMinute &&
          offset >= -2 * kMaxBiasMinutes * kFileTimeUnitsPerMinute);
    CalendarTime direct;
    Check(FileTimeToCalendar(local, &direct));
    Check(direct.year == fields.year && direct.month == fields.month && direct.day == fields.day &&
          direct.hour == fields.hour && direct.minute == fields.minute &&
          direct.second == fields.second);
    Check(fields.month >= 1 && fields.month <= 12 && fields.day >= 1 && fields.day <= 31 &&
          fields.hour >= 0 && fields.hour <= 23);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    MemoryFileSystem files;
    files.zone = FuzzedZone(input);
    files.zoneKnown = input.ConsumeBool();
    const std::uint64_t utc = input.ConsumeIntegral<std::uint64_t>();
    const std::size_t padTo = input.ConsumeIntegral<std::uint16_t>();
    std::vector<std::uint8_t> contents = input.ConsumeRemainingBytes<std::uint8_t>();
    if (contents.size() < padTo) {
        contents.resize(padTo, 0xFF);  // reaches the sizes that are refused
    }
    CheckConversion(utc, files.zone);

    const std::wstring path = L"C:\\fw.rom";
    files.PutFile(path, contents, utc);
    ImageLoadState state;
    const ImageLoadOutcome first = LoadImageFile(files, path, &state);
    const bool fits = contents.size() <= static_cast<std::size_t>(MAX_IMAGE_SIZE);
    Check(first.result == (fits ? ImageLoadResult::kLoaded : ImageLoadResult::kRefusedTooLarge));
    Check(!first.fileTimeChanged && !first.repeatedRefusal);
    Check(fits ? state.image && *state.image == contents : !state.image);
    if (fits && contents.size() < 16) {
        Check(state.fileRevision.empty() && state.fileTime.empty());
    } else if (fits) {
        Check(!state.fileRevision.empty() && !state.fileBuild.empty() && !state.fileTime.empty());
    }

    const ImageLoadState before = state;
    const ImageLoadOutcome second = LoadImageFile(files, path, &state);
    Check(second.result == first.result && !second.fileTimeChanged);
    Check(second.repeatedRefusal == !fits);
    Check(state.lastFileTime == before.lastFileTime && state.fileTime == before.fileTime &&
          state.fileRevision == before.fileRevision && state.fileBuild == before.fileBuild);
    return 0;
}
