#pragma once

#include <QString>

namespace np {

// Messages of this build that the window and the controller share.
inline const QString kVideoUnsupportedText =
    QStringLiteral("此版本尚不支持播放AVI文件，请打开网格文件(*.PXG)。");
inline const QString kNoticeCaption = QStringLiteral("提示");
inline const QString kErrorCaption = QStringLiteral("错误");
inline const QString kOpenErrorText = QStringLiteral("无法打开文件“%1”：\n%2");
inline const QString kPlaybackErrorText = QStringLiteral("播放时出错，已停止播放：\n%1");
// The first status panel: idle, and while a large show loads (percent of its frames).
inline const QString kReadyText = QStringLiteral("   就绪");
inline const QString kLoadingText = QStringLiteral(" 载入%1%");
inline const QString kOutOfMemoryText = QStringLiteral("内存不足，已关闭当前动画：\n%1");

}  // namespace np
