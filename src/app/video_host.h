#pragma once

namespace np {

// What a video needs of the window it plays in. The video mode is given one and knows the
// window by nothing else.
class TVideoHost {
  public:
    virtual ~TVideoHost() = default;
    // Hides the display surface and shows the video panel.
    virtual void ShowVideoPanel() {}
    // Lays out the video panel around the open video's size.
    virtual void LayoutVideo() {}
    virtual void LeaveFullScreen() = 0;
};

}  // namespace np
