#include "image/image_texts.h"

#include <cwchar>

namespace {

// Enough for every value the formats can take.
constexpr std::size_t kTextCapacity = 64;

}  // namespace

std::wstring FileRevisionText(const std::uint8_t* image) {
    wchar_t text[kTextCapacity];
    std::swprintf(text, kTextCapacity, L"%d.%d", image[5], image[4]);
    return text;
}

std::wstring FileBuildText(const std::uint8_t* image) {
    wchar_t text[kTextCapacity];
    std::swprintf(text, kTextCapacity, L"%d", image[10] + 256 * image[11]);
    return text;
}

std::wstring FileTimeText(const CalendarTime& local) {
    wchar_t text[kTextCapacity];
    std::swprintf(text, kTextCapacity, L"%4d-%02d-%02d, %02d:%02d:%02d", local.year, local.month,
                  local.day, local.hour, local.minute, local.second);
    return text;
}
