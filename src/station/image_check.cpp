/*
 * Loads an image file, refuses what cannot be used and gathers what later steps need to know:
 * hash, header fields, warnings and short-image texts. LoadCheckedImage does the reading and fills
 * a CheckedImage; ImageRefusal then applies the rules that depend on the command line, namely an
 * expected hash and whether foreign formats are allowed. BurnedImage gives the bytes a burn should
 * leave, which differ from the file where it has data in the serial-number area.
 * ImageChangeWarning loads the file again and compares hashes.
 */
#include "station/image_check.h"

#include <system_error>

#include "system/fs_path.h"
#include "station/image_content.h"
#include "system/iso_time.h"
#include "engine/burn.h"
#include "image/image_texts.h"
#include "image/sha256.h"

namespace {

// The window holds its image file without sharing while it reads it; the command-line
// program lets other readers in: two stations started at once on one file, a virus scanner.
class SharedReads : public FileSystem {
  public:
    // Keeps only a reference, so the wrapped FileSystem must outlive it; LoadCheckedImage uses one
    // as a local for the length of a call.
    explicit SharedReads(FileSystem& files) : files_(files) {}
    std::unique_ptr<ReadableFile> OpenForReading(const std::wstring& path) override {
        return files_.OpenForSharedReading(path);
    }
    std::unique_ptr<WritableFile> CreateForWriting(const std::wstring& path) override {
        return files_.CreateForWriting(path);
    }
    bool CurrentDirectory(std::wstring* directory) override {
        return files_.CurrentDirectory(directory);
    }
    bool CurrentTimeZone(TimeZoneRules* zone) override { return files_.CurrentTimeZone(zone); }

  private:
    FileSystem& files_;
};

// Why a file could not be opened, in the user's terms.
std::string OpenFailure(const std::filesystem::path& path) {
    std::error_code error;
    // The error_code form reports failure without throwing. A status that cannot be read is
    // neither not_found nor directory and so ends in the general text below.
    const auto status = std::filesystem::status(path, error);
    if (status.type() == std::filesystem::file_type::not_found)
        return "no such file";
    if (status.type() == std::filesystem::file_type::directory)
        return "is a folder, not an image file";
    return "cannot be read (no read access, or another program holds it open)";
}

}  // namespace

bool HasSerialAreaData(const std::vector<std::uint8_t>& image) {
    // The second bound covers images that end before or inside the area: one of 0x7FC1 bytes has
    // only 0x7FC0 checked, and a shorter one gives false.
    for (std::size_t address = kSerialNumberAddress;
         address < kSerialNumberAddress + 2 && address < image.size(); ++address) {
        if (image[address] != 0xFF)
            return true;
    }
    return false;
}

SharedImage BurnedImage(const SharedImage& image) {
    // The caller's pointer comes back as it is when there is nothing to blank; otherwise the
    // change goes into a copy, because the loaded image is shared and its hash describes the
    // original bytes.
    if (!HasSerialAreaData(*image))
        return image;
    auto burned = std::make_shared<std::vector<std::uint8_t>>(*image);
    for (std::size_t address = kSerialNumberAddress;
         address < kSerialNumberAddress + 2 && address < burned->size(); ++address) {
        (*burned)[address] = 0xFF;
    }
    return burned;
}

bool LoadCheckedImage(FileSystem& files, const std::filesystem::path& path, CheckedImage* checked,
                      std::string* error) {
    const std::string name = PathText(path);
    ImageLoadState state;
    SharedReads sharedReads(files);
    const ImageLoadOutcome outcome = LoadImageFile(sharedReads, WideText(path), &state);
    switch (outcome.result) {
        case ImageLoadResult::kNotOpened:
            *error = name + ": " + OpenFailure(path);
            return false;
        case ImageLoadResult::kRefusedTooLarge:
            *error = name + ": larger than the device memory of " + std::to_string(MAX_IMAGE_SIZE) +
                     " bytes; the file is not for this device";
            return false;
        case ImageLoadResult::kLoaded:
            break;
    }
    if (state.image->empty()) {
        *error = name + ": the file is empty; there is nothing to burn or compare";
        return false;
    }
    // Built in a local and moved out at the end, so *checked keeps its former value when the load
    // is refused.
    CheckedImage result;
    result.image = state.image;
    result.hasHeader = state.image->size() >= kImageHeaderSize;
    result.revision = state.fileRevision;
    result.build = state.fileBuild;
    result.time = state.fileTime;
    // Taken over the file's own bytes, with any serial-number data still in them, so it can be
    // compared with a hash made from the file itself.
    result.sha256 = Sha256Hex(state.image->data(), state.image->size());
    result.isoTime = IsoLocalFileTime(sharedReads, WideText(path));
    // A burn sets the first two bytes of the serial-number area to 0xFF after it wrote them.
    if (HasSerialAreaData(*state.image)) {
        result.warnings.push_back(
            "the image holds data at 0x7FC0-0x7FC1 (serial-number area), which a burn sets to "
            "0xFF 0xFF: the image's bytes there are not kept, and the verify after a burn "
            "compares 0xFF 0xFF there");
    }
    result.looksLike = ForeignImageKind(*state.image);
    if (!result.looksLike.empty()) {
        result.warnings.push_back("the file looks like " + result.looksLike +
                                  ", not a raw memory image");
    }
    *checked = std::move(result);
    return true;
}

std::string ForeignImageRefusal(const std::filesystem::path& path, const CheckedImage& image) {
    return PathText(path) + " looks like " + image.looksLike +
           ", not a raw memory image: burned as it is it would overwrite the device's first "
           "bytes (revision fields included); convert it to a binary image, or give --raw if "
           "the file is meant as it is";
}

std::string BytesLeftPhrase(const CheckedImage& image) {
    // A 6-byte image gives 32768 - 6 = 32762 bytes, from address 6 on. The subtraction cannot wrap
    // for a loaded image, as larger files were refused.
    const std::size_t left = image.BytesLeftAsTheyWere();
    if (left == 0)
        return "";
    return "; the image leaves " + std::to_string(left) + " bytes of the device memory (from " +
           std::to_string(image.Size()) + " on) as they were";
}

std::string ImageRefusal(const std::filesystem::path& path, const CheckedImage& image,
                         const std::optional<std::string>& expectedSha256, bool refuseForeign) {
    // The hash is checked first and whatever refuseForeign says, so --raw lifts only the format
    // refusal. The comparison is of plain strings, so upper-case digits in the expected hash would
    // not match.
    if (expectedSha256 && image.sha256 != *expectedSha256) {
        return PathText(path) + ": SHA-256 " + image.sha256 + " is not the expected " +
               *expectedSha256 + " (--expect-sha256): not the image this line is meant to " +
               "burn; nothing was sent";
    }
    if (refuseForeign && !image.looksLike.empty())
        return ForeignImageRefusal(path, image);
    return {};
}

std::string ShortImageText(const CheckedImage& image, bool burns) {
    if (image.BytesLeftAsTheyWere() == 0)
        return "";
    const std::string size = std::to_string(image.Size());
    return "short image: " + size + " of " + std::to_string(MAX_IMAGE_SIZE) + " bytes; " +
           (burns ? "device memory from " + size + " on left as it was"
                  : "only these are compared");
}

std::string ImageChangeWarning(FileSystem& files, const ImageSummary& checked) {
    CheckedImage now;
    std::string error;
    const bool loaded = LoadCheckedImage(files, checked.path, &now, &error);
    // Only content counts: a file saved again with the same bytes has a new time but the same hash
    // and gives no warning.
    if (loaded && now.sha256 == checked.image.sha256)
        return {};
    return "warning: " + PathText(checked.path) +
           (loaded ? " changed on disk" : " cannot be read any more") +
           " since the station started; it keeps burning the image it checked then (sha256 " +
           checked.image.sha256.substr(0, 12) + ")";
}
