#include "image/image_file.h"

#include "image/image_texts.h"

namespace {

ImageLoadOutcome NotOpened(ImageLoadState* state) {
    state->fileRevision = kNoFileText;
    state->fileBuild = kNoFileText;
    state->fileTime = kNoFileText;
    state->refusal = ImageLoadState::Refusal();
    return ImageLoadOutcome{ImageLoadResult::kNotOpened, false, false};
}

struct LocalFileTime {
    bool known = false;
    std::uint64_t utc = 0;
    std::uint64_t value = 0;
    CalendarTime fields;
};

LocalFileTime ReadLocalTime(FileSystem& fileSystem, ReadableFile& file) {
    LocalFileTime time;
    TimeZoneRules zone;
    time.known = file.LastWriteTime(&time.utc) && fileSystem.CurrentTimeZone(&zone) &&
                 ConvertFileTime(time.utc, zone, &time.value, &time.fields);
    return time;
}

ImageLoadOutcome Refuse(const std::wstring& path, std::uint64_t size, const LocalFileTime& time,
                        ImageLoadState* state) {
    ImageLoadState::Refusal refusal;
    refusal.present = true;
    refusal.path = path;
    refusal.size = size;
    refusal.timeKnown = time.known;
    refusal.utc = time.known ? time.utc : 0;
    const ImageLoadState::Refusal& last = state->refusal;
    const bool repeated = last.present && last.path == refusal.path && last.size == refusal.size &&
                          last.timeKnown == refusal.timeKnown && last.utc == refusal.utc;
    state->refusal = refusal;
    return ImageLoadOutcome{ImageLoadResult::kRefusedTooLarge, false, repeated};
}

}  // namespace

ImageLoadOutcome LoadImageFile(FileSystem& fileSystem, const std::wstring& path,
                               ImageLoadState* state) {
    std::unique_ptr<ReadableFile> file = fileSystem.OpenForReading(path);
    std::uint64_t size = 0;
    if (!file || !file->Size(&size)) {
        return NotOpened(state);
    }
    const LocalFileTime time = ReadLocalTime(fileSystem, *file);
    const bool changed =
        time.known && state->lastFileTime != 0 && state->lastFileTime != time.value;

    if (size > static_cast<std::uint64_t>(MAX_IMAGE_SIZE)) {
        if (time.known) {
            state->lastFileTime = time.value;  // remembered even for a refused file
        }
        return Refuse(path, size, time, state);
    }
    // Read into a new buffer, so a failed read leaves the earlier image whole.
    auto image = std::make_shared<std::vector<std::uint8_t>>(static_cast<std::size_t>(size));
    if (!image->empty() && !file->Read(image->data(), image->size())) {
        return NotOpened(state);
    }
    file.reset();

    if (time.known) {
        state->lastFileTime = time.value;
    }
    state->image = image;
    state->refusal = ImageLoadState::Refusal();
    if (image->size() < kImageHeaderSize) {
        return ImageLoadOutcome{ImageLoadResult::kLoaded, false, false};
    }
    state->fileRevision = FileRevisionText(image->data());
    state->fileBuild = FileBuildText(image->data());
    state->fileTime = time.known ? FileTimeText(time.fields) : kNoFileText;
    return ImageLoadOutcome{ImageLoadResult::kLoaded, changed, false};
}

void ForgetFileHistory(ImageLoadState* state) {
    state->lastFileTime = 0;
    state->refusal = ImageLoadState::Refusal();
}
