#pragma once

#include <QDialog>
#include <QImage>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>

#include "export/lamp_recorder.h"
#include "output/lamp_receiver.h"
#include "show/channel_layout.h"

class QLabel;
class QPushButton;
class QSpinBox;

namespace np {

// 工具 › 接收灯光数据…: the channels lamp senders send, received on the standard ports and
// drawn live through a layout (a near-square grid of the universes asked, or a layout file),
// with 录制 to record them as an FSEQ sequence. Listens while it is open.
class TLampListenDialog : public QDialog {
    Q_OBJECT
  public:
    explicit TLampListenDialog(QWidget* parent = nullptr);
    ~TLampListenDialog() override;

    // Where it listens; tests set other ports before Listen.
    TListenSettings Settings;
    // (Re)starts the receiver with the universes and layout chosen; a failure is shown.
    void Listen();
    // Takes the channels and draws them; the timer calls it.
    void Refresh();
    const QImage& Picture() const { return picture_; }

    // Test seams: the file dialogs and the warning box.
    std::function<QString()> ChooseLayoutHook;
    std::function<QString()> ChooseRecordingHook;
    std::function<void(const QString&)> WarningHook;

    QSpinBox* UniverseBox = nullptr;
    QSpinBox* CountBox = nullptr;
    QPushButton* LayoutButton = nullptr;
    QPushButton* RecordButton = nullptr;
    QLabel* View = nullptr;
    QLabel* Figures = nullptr;

  protected:
    void hideEvent(QHideEvent* event) override;
    void showEvent(QShowEvent* event) override;

  private:
    void ChooseLayout();
    void ToggleRecording();
    void StopRecording();
    void Warn(const QString& text);

    std::unique_ptr<TLampReceiver> receiver_;
    std::unique_ptr<TLampRecorder> recorder_;
    QString recording_;
    std::optional<TChannelLayout> file_layout_;
    TChannelLayout layout_;
    std::vector<std::uint8_t> channels_;
    std::vector<TColor> cells_;
    QImage picture_;
    QTimer timer_;
};

}  // namespace np
