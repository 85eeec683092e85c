#include "station/station_setup.h"

void SetStationJob(bool burns, bool verifyAfterBurn, StationSetup* setup) {
    const CheckedImage& image = setup->image.image;
    setup->jobSpec.kind = burns ? JobKind::kBurn : JobKind::kVerify;
    setup->jobSpec.verifyAfterBurn = verifyAfterBurn;
    setup->jobSpec.image = image.image;
    setup->jobSpec.imageNote = burns ? BytesLeftPhrase(image) : std::string();
    setup->startNote = ShortImageText(image, burns);
}
