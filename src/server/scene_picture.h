#pragma once

#include <QByteArray>
#include <cstdint>
#include <memory>
#include <string>

namespace np {

class TShowDocument;

// Widths a client may ask the drawn preview at: rounded up to a step so that phones of about
// the same width share one compressed image, and bounded.
inline constexpr int kPictureWidthStep = 64;
inline constexpr int kMinPictureWidth = 64;
inline constexpr int kMaxPictureWidth = 2048;
int PictureWidthFor(int asked);

// The drawn frame of a scene, as `render` draws it, scaled down to a width and compressed as
// JPEG. The scene is read here a second time: the player's document is drawn by the player's
// thread, and this one is drawn on the sockets' thread without ever waiting for it.
class TScenePicture {
  public:
    TScenePicture();
    ~TScenePicture();

    // The JPEG of frame `frame` (1-based) of the scene at `path`, at most `width` pixels wide
    // (never wider than the drawing); empty when the scene cannot be read or drawn.
    QByteArray Encode(const std::string& path, std::int32_t frame, int width);

  private:
    std::string path_;
    bool unreadable_ = false;
    std::unique_ptr<TShowDocument> document_;
};

}  // namespace np
