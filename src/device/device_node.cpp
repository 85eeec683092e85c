#include "device/device_node.h"

DeviceNode::~DeviceNode() {
    if (backend == nullptr) {
        return;
    }
    backend->Close(featureHandle);
    backend->Close(writeHandle);
    backend->Close(readHandle);
}
