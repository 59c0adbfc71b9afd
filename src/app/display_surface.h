#pragma once

class QImage;

namespace np {

// The surface shows are presented on. While finalised it shows nothing and cannot draw.
class TDisplaySurface {
  public:
    virtual ~TDisplaySurface() = default;
    virtual void Initialize() = 0;
    virtual void Finalize() = 0;
    virtual bool CanDraw() const = 0;
    // Fills the back buffer with black.
    virtual void Clear() = 0;
    // Copies the bitmap into the back buffer with its top-left pixel at the origin.
    virtual void Draw(const QImage& bitmap) = 0;
    // Shows the back buffer.
    virtual void Present() = 0;
};

}  // namespace np
