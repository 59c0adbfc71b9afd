#pragma once

#include <QSize>
#include <QString>

#include "app/playback_controller.h"
#include "app/video_host.h"

namespace np {

// AVI playback: the video branch of every playback command plus what the window needs to open,
// lay out and close a video. The window installs one and gives it the host it plays in; without
// one, AVI files are refused with a message.
class TVideoMode : public TPlaybackBranch {
  public:
    // Where the video shows; until one is given, the controller's host is.
    void SetHost(TVideoHost* host) { host_ = host; }
    // Opens the media (closing any open one) and reads its size, rate and length.
    virtual void Open(const QString& file_name) = 0;
    virtual void Close() = 0;
    // Size of the picture in the video panel.
    virtual QSize VideoSize() const = 0;
    // Text of status panel 1 for the open video (its total time).
    virtual QString StatusText() const = 0;
    // Run after the window has gone full screen, and after it has come back.
    virtual void EnteredFullScreen(TPlaybackController& c) = 0;
    virtual void LeftFullScreen(TPlaybackController& c) = 0;

  protected:
    TVideoHost& HostOf(TPlaybackController& c) const { return host_ ? *host_ : c.Host(); }

  private:
    TVideoHost* host_ = nullptr;
};

}  // namespace np
