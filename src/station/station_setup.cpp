#include "station/result_code.h"
#include "station/station_loop.h"

void SetStationJob(bool burns, bool verifyAfterBurn, StationSetup* setup) {
    const CheckedImage& image = setup->image.image;
    setup->jobSpec.kind = burns ? JobKind::kBurn : JobKind::kVerify;
    setup->jobSpec.verifyAfterBurn = verifyAfterBurn;
    setup->jobSpec.image = image.image;
    setup->jobSpec.imageNote = burns ? BytesLeftPhrase(image) : std::string();
    setup->startNote = ShortImageText(image, burns);
}

int EndResultCode(const StationEnd& end) {
    if (end.stopAsked)
        return kResultInterrupted;
    if (end.recordLost)
        return kResultImageRefused;
    return end.anyFailed ? kResultFailed : kResultOk;
}
