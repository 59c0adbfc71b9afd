#pragma once

#include <QString>

#include "core/ui_text.h"

namespace np {

// Messages of this build that the window and the controller share, from the catalogue.
inline const QString kInformationCaption = UiText(Msg::CaptionInformation);
inline const QString kErrorCaption = UiText(Msg::CaptionError);
inline const QString kOpenErrorText = UiText(Msg::OpenFailed);
inline const QString kPlaybackErrorText = UiText(Msg::PlaybackFailed);
// The first status panel: idle, and while a large show loads (percent of its frames).
inline const QString kReadyText = UiText(Msg::StatusReady);
inline const QString kLoadingText = UiText(Msg::StatusLoading);
inline const QString kOutOfMemoryText = UiText(Msg::OutOfMemoryClosed);

}  // namespace np
