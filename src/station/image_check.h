#pragma once
// Loading an image file for tarvo-cli: the same loader as the window, plus the refusals a
// script needs before any device is touched, with a reason a user can act on.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "system/file_system.h"
#include "image/image_file.h"

struct CheckedImage {
    SharedImage image;
    bool hasHeader = false;  // 16 bytes or more: revision, build and time are known
    std::wstring revision;
    std::wstring build;
    std::wstring time;    // local last-write time, "--" when it cannot be had
    std::string isoTime;  // the same in ISO 8601 with its offset; empty when unknown
    std::string sha256;   // of the bytes as loaded: 64 lower-case hex digits
    // Things a burn of this image will do that the user may not expect.
    std::vector<std::string> warnings;
    // What the file looks like when it is not a raw memory image (text, Intel HEX, ...).
    std::string looksLike;

    std::size_t Size() const { return image ? image->size() : 0; }
    // The device memory a burn of this image leaves as it was: the bytes after its end.
    std::size_t BytesLeftAsTheyWere() const {
        return static_cast<std::size_t>(MAX_IMAGE_SIZE) - Size();
    }
};

// Loads path. False with a one-line *error when the file cannot be opened (missing, a
// folder, no access, held open elsewhere), is larger than the device memory, or is empty
// (an empty image has no first byte to commit; a burn of it would fail after it changed
// the device).
bool LoadCheckedImage(FileSystem& files, const std::filesystem::path& path, CheckedImage* checked,
                      std::string* error);

// The refusal of a burn of an image that is not a raw memory image, in one line.
std::string ForeignImageRefusal(const std::filesystem::path& path, const CheckedImage& image);

// Why the loaded image must not be used, in one line; empty when it may. Refused: an image
// whose SHA-256 is not expectedSha256 (lower-case hex) when that is given, and, where
// refuseForeign (a burn without --raw), one that is not a raw memory image.
std::string ImageRefusal(const std::filesystem::path& path, const CheckedImage& image,
                         const std::optional<std::string>& expectedSha256, bool refuseForeign);

// What a burn of the image is meant to leave in the device memory: the image with the first
// two bytes of the serial-number area set to 0xFF where it reaches them.
SharedImage BurnedImage(const SharedImage& image);
// True when the image holds something other than 0xFF there: a burn does not keep it.
bool HasSerialAreaData(const std::vector<std::uint8_t>& image);

// "; the image leaves the last 32762 bytes of the device memory as they were", or empty for
// an image that fills the memory.
std::string BytesLeftPhrase(const CheckedImage& image);

// "short image: 6 of 32768 bytes; device memory from 6 on left as it was" (short enough for
// the board), or empty for an image that fills the memory; burns false: what a compare of
// it covers.
std::string ShortImageText(const CheckedImage& image, bool burns);

// An image as a run used it: the path as given and what was loaded from it.
struct ImageSummary {
    std::filesystem::path path;
    CheckedImage image;
};

// The warning that the file of an image checked before has changed on disk or cannot be read
// any more; empty while it holds the bytes that were checked.
std::string ImageChangeWarning(FileSystem& files, const ImageSummary& checked);
