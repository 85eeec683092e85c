// image-info: size, revision, build and last-write time of an image file.

#include "cli/command_context.h"
#include "cli/exit_codes.h"
#include "system/fs_path.h"

int RunImageInfoCommand(CommandContext& context) {
    CheckedImage image;
    std::string error;
    if (!LoadCheckedImage(*context.env.files, FsPath(context.options.file), &image, &error)) {
        context.output.Error(error);
        return kExitImageRefused;
    }
    for (const std::string& warning : image.warnings)
        context.Warn("warning: " + warning);
    context.output.Image(ImageSummary{FsPath(context.options.file), image}, true);
    return kExitOk;
}
