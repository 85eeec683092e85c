#include "stationui/paint_buffer.h"

PaintBuffer::~PaintBuffer() {
    Release();
}

HDC PaintBuffer::Prepare(HDC target, int width, int height) {
    if (dc_ != nullptr && width == width_ && height == height_)
        return dc_;
    Release();
    if (width <= 0 || height <= 0)
        return nullptr;
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;  // top-down
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    dc_ = ::CreateCompatibleDC(target);
    bitmap_ = ::CreateDIBSection(target, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (dc_ == nullptr || bitmap_ == nullptr) {
        Release();
        return nullptr;
    }
    oldBitmap_ = ::SelectObject(dc_, bitmap_);
    width_ = width;
    height_ = height;
    return dc_;
}

void PaintBuffer::CopyTo(HDC target) const {
    if (dc_ != nullptr)
        ::BitBlt(target, 0, 0, width_, height_, dc_, 0, 0, SRCCOPY);
}

void PaintBuffer::Release() {
    if (dc_ != nullptr && oldBitmap_ != nullptr)
        ::SelectObject(dc_, oldBitmap_);
    if (bitmap_ != nullptr)
        ::DeleteObject(bitmap_);
    if (dc_ != nullptr)
        ::DeleteDC(dc_);
    dc_ = nullptr;
    bitmap_ = nullptr;
    oldBitmap_ = nullptr;
    width_ = height_ = 0;
}
