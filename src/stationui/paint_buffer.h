#pragma once
// A bitmap a window paints into before it is copied to the screen at once, so that a window
// redrawn often does not flicker. The bitmap is a DIB section kept while the size stays: the
// drawing is done in the program's memory, never in a bitmap of the display (which Wine keeps
// in the X server, where each text and each copy back is a round trip).

#include <windows.h>

class PaintBuffer {
  public:
    PaintBuffer() = default;
    PaintBuffer(const PaintBuffer&) = delete;
    PaintBuffer& operator=(const PaintBuffer&) = delete;
    ~PaintBuffer();

    // A memory DC holding a bitmap of width x height (its content as last painted), or
    // nullptr when none could be made.
    HDC Prepare(HDC target, int width, int height);
    // Copies the bitmap to target's origin.
    void CopyTo(HDC target) const;

  private:
    void Release();

    HDC dc_ = nullptr;
    HBITMAP bitmap_ = nullptr;
    HGDIOBJ oldBitmap_ = nullptr;
    int width_ = 0;
    int height_ = 0;
};
