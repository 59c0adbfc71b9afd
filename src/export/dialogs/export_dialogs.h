#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFileDialog>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "export/export_loop.h"
#include "export/export_plan.h"

namespace np {

class ColorFrameStore;
class TExportFrameSource;
class TFseqSequence;
class TForm6;
class TShowDocument;

// How the dialogs show a message box; tests put a recorder in its place.
using TMessageSink =
    std::function<void(QMessageBox::Icon icon, const QString& title, const QString& text)>;

// The frame-range dialog "设置节拍范围" (modal): start and end frame, quality, split option.
class TExportAviSelStepRangeDlg : public QDialog {
    Q_OBJECT
  public:
    explicit TExportAviSelStepRangeDlg(QWidget* parent = nullptr);

    // What the export command does before showing the dialog: start "1", end and the label
    // from the show's frame count.
    void Prepare(std::int32_t frame_count);
    TExportQuality Quality() const;

    QLineEdit* Edit1;
    QLineEdit* Edit2;
    QLabel* Label4;
    QGroupBox* RadioGroup1;
    QRadioButton* RadioGroup1Item0;  // "大小优先（256色）"
    QRadioButton* RadioGroup1Item1;  // "画质优先（24位真彩）"
    QCheckBox* CheckBox1;
    QPushButton* OKBtn;
    QPushButton* CancelBtn;

    std::int32_t FrameCount = 0;  // of the show the range is checked against
    TForm6* Form6 = nullptr;      // the output dialog OK opens
    TMessageSink Messages;

    void OKBtnClick();
    void CancelBtnClick();

  protected:
    void showEvent(QShowEvent* event) override;
};

// The AVI output dialog "AVI输出" (non-modal): output file, frame rate, size, progress with its
// cancel button, and Start. The name picks the kind: .mp4, .webm and .gif export video at the
// chosen size, .fseq a sequence, any other name an AVI file; the title and labels name the kind
// ("MP4视频输出", "制作MP4视频进度"), an AVI file keeps the texts it has always had.
class TForm6 : public QDialog {
    Q_OBJECT
  public:
    explicit TForm6(QWidget* parent = nullptr);

    QLabel* FileNameLabel;  // "输出AVI文件名", "输出文件名"
    QLineEdit* LabeledEdit1;
    QPushButton* Button1;
    QSpinBox* SpinEdit1;
    QComboBox* ComboBox1;   // size of video: "原始尺寸", "720p", "1080p", "4K"
    QLabel* ProgressLabel;  // "制作AVI文件进度", "制作MP4视频进度", …
    QProgressBar* Gauge1;
    QPushButton* Button4;  // "取消": ends the running export, keeping what was written
    QLabel* FiguresLabel;  // under the gauge: frames done, the speed and the time left
    QPushButton* Button2;
    QPushButton* Button3;
    QFileDialog* SaveDialog1;

    TExportAviSelStepRangeDlg* RangeDialog = nullptr;  // where Start reads the range
    // The frames of the open show at the moment Start is pressed (none: nothing to export).
    std::function<TExportFrameSource*()> FrameSource;
    // The open show, whose cells a sequence export writes instead of drawn frames (a large
    // grid's taken from its file frame by frame).
    std::function<TShowDocument*()> Cells;
    // The open sequence, written again channel for channel by a sequence export (none for
    // shows of cells).
    std::function<TFseqSequence*()> Sequence;
    // The file of the open show: an export renamed over it would destroy it.
    std::function<QString()> ShowFile;
    // The music of the open show, which MP4 and WebM exports carry and a sequence names; when
    // not set, the one FindShowMusic finds beside ShowFile.
    std::function<std::optional<std::string>()> ShowMusic;
    QImage IconImage;  // the picture stamped in the corner of every frame
    TMessageSink Messages;
    // Runs the save dialog; the chosen path, or nothing when cancelled. The dialog itself asks
    // before a chosen file is replaced.
    std::function<std::optional<QString>(QFileDialog&)> RunSaveDialog;
    // Asks whether to replace a typed file name that exists; true to go on.
    std::function<bool(const QString& question)> ConfirmReplace;

    void Button1Click();
    void Button2Click();
    void Button3Click();
    void Button4Click();
    void UpdateHint();
    // The size choice and the highest rate follow the kind the file name asks for.
    void UpdateFormatControls();
    // The --size text of the size choice ("" for the frame's own size).
    std::string ChosenSize() const;
    // ShowMusic, or the music beside the show.
    std::optional<std::string> Music() const;

  protected:
    // Start for each kind of file, once the name and the range fields have been read.
    void StartAvi(std::int32_t start, std::int32_t end);
    void StartFseq(std::int32_t start, std::int32_t end);
    void StartFseqRecode(std::int32_t start, std::int32_t end, TFseqSequence& sequence);
    void StartVideo(std::int32_t start, std::int32_t end);
    // Runs an export with the gauge, the busy cursor and the cancel button, no other input
    // taken; the completion, cancel or failure message (the failure's own text after `failed`,
    // or the AVI export's message without it).
    void RunWithGauge(const std::function<void(const TExportCallbacks&)>& run, Msg done,
                      std::optional<Msg> failed);

    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    // The name that was chosen in the save dialog, which has asked about replacing it.
    QString confirmed_name_;
    bool cancel_requested_ = false;
    QString sound_note_;  // a line about the music for the completion message
};

// Both export dialogs as the main window keeps them from start to end, wired to each other and
// to the open show. The export command stops the timer and calls ShowRangeDialog.
class TExportDialogs {
  public:
    TExportDialogs(QWidget* parent, TShowDocument& document, const QImage& icon_picture);
    ~TExportDialogs();
    TExportDialogs(const TExportDialogs&) = delete;
    TExportDialogs& operator=(const TExportDialogs&) = delete;

    // Start "1", end and label from the show's frame count, then the range dialog, modally; its
    // result is ignored (an accepted range has opened the output dialog).
    void ShowRangeDialog();

    TExportAviSelStepRangeDlg* ExportAviSelStepRangeDlg() const { return range_; }
    TForm6* Form6() const { return output_; }

  private:
    TShowDocument& document_;
    QPointer<TExportAviSelStepRangeDlg> range_;
    QPointer<TForm6> output_;
    std::unique_ptr<TExportFrameSource> source_;
};

}  // namespace np
