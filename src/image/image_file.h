#pragma once
// Loading the ROM image file: what a load decides, for the dialog to apply to its window.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "system/file_system.h"

// The largest image file accepted: the device memory.
constexpr int MAX_IMAGE_SIZE = 32768;

// The same alias as the engine's: a run shares the image the dialog loaded.
using SharedImage = std::shared_ptr<const std::vector<std::uint8_t>>;

// What the dialog keeps between loads. A load replaces `image` as a whole and never
// changes the bytes of an earlier one, so a run that took a copy of the pointer keeps its
// data however the file changes meanwhile.
struct ImageLoadState {
    SharedImage image;  // m_pImage: absent until a file is first accepted; may be empty
    std::uint64_t lastFileTime = 0;  // m_nLastFileTime: local time of the latest opened file
    std::wstring fileRevision;       // m_strFileRevision
    std::wstring fileBuild;          // m_strFileBuild
    std::wstring fileTime;           // m_strFileTime

    // The latest refused file, so that a refusal of the unchanged file is not reported
    // again at every reload.
    struct Refusal {
        bool present = false;
        std::wstring path;
        std::uint64_t size = 0;
        bool timeKnown = false;
        std::uint64_t utc = 0;
    } refusal;

    // m_nImageLength: 0 while no image is present.
    int ImageLength() const { return image ? static_cast<int>(image->size()) : 0; }
};

enum class ImageLoadResult {
    // The file could not be opened, or not read once open. Texts are "--"; image and
    // last file time are as before. The dialog marks the path red.
    kNotOpened,
    // Larger than MAX_IMAGE_SIZE. Only the last file time changed. The dialog clears the
    // path's red mark and shows "The file is not for this device!" (unless repeatedRefusal)
    // and refreshes nothing else.
    kRefusedTooLarge,
    // The image is the file's content; for 16 bytes or more the texts show its header and
    // time. The dialog clears the path's red mark.
    kLoaded,
};

struct ImageLoadOutcome {
    ImageLoadResult result = ImageLoadResult::kNotOpened;
    // Loaded, 16 bytes or more, and its time differs from the one remembered before:
    // the dialog marks the time red.
    bool fileTimeChanged = false;
    // Refused again with the same path, size and time as the latest refusal, with no load
    // or ForgetFileHistory in between: the dialog skips the message box.
    bool repeatedRefusal = false;
};

// (Re)loads the file at path. Reads the zone from the file system at each load. A time
// that cannot be read or converted leaves lastFileTime as it was, never counts as a change,
// and shows as "--".
ImageLoadOutcome LoadImageFile(FileSystem& fileSystem, const std::wstring& path,
                               ImageLoadState* state);

// For a newly chosen file (Browse): it never shows as changed on its first load, and a
// refusal of it is reported even if the same file was refused before.
void ForgetFileHistory(ImageLoadState* state);
