#include "app/lamp_listen_dialog.h"

#include <QBoxLayout>
#include <QFormLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>
#include <QSpinBox>

#include "app/file_dialogs.h"
#include "core/errors.h"
#include "core/ui_text.h"

namespace np {
namespace {

constexpr int kChannelsPerUniverse = 510;
// The view's size the cells shrink to fit, at most 8 pixels and a black gap each.
constexpr int kViewSide = 640;

}  // namespace

TLampListenDialog::TLampListenDialog(QWidget* parent) : QDialog(parent) {
    setWindowTitle(UiText(Msg::LampListenTitle));
    UniverseBox = new QSpinBox(this);
    UniverseBox->setRange(1, kE131MaxUniverse);
    CountBox = new QSpinBox(this);
    CountBox->setRange(1, 1000);
    CountBox->setValue(4);
    LayoutButton = new QPushButton(UiText(Msg::LampListenLayout), this);
    RecordButton = new QPushButton(UiText(Msg::LampListenRecord), this);
    View = new QLabel(this);
    View->setAlignment(Qt::AlignCenter);
    View->setMinimumSize(320, 240);
    View->setStyleSheet(QStringLiteral("background: black"));
    Figures = new QLabel(this);

    auto* form = new QFormLayout;
    form->addRow(UiText(Msg::LampFirstUniverse), UniverseBox);
    form->addRow(UiText(Msg::LampListenUniverses), CountBox);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(LayoutButton);
    buttons->addStretch();
    buttons->addWidget(RecordButton);
    auto* column = new QVBoxLayout(this);
    column->addLayout(form);
    column->addWidget(View, 1);
    column->addWidget(Figures);
    column->addLayout(buttons);

    connect(UniverseBox, &QSpinBox::valueChanged, this, [this] { Listen(); });
    connect(CountBox, &QSpinBox::valueChanged, this, [this] { Listen(); });
    connect(LayoutButton, &QPushButton::clicked, this, &TLampListenDialog::ChooseLayout);
    connect(RecordButton, &QPushButton::clicked, this, &TLampListenDialog::ToggleRecording);
    timer_.setInterval(40);
    connect(&timer_, &QTimer::timeout, this, &TLampListenDialog::Refresh);
}

TLampListenDialog::~TLampListenDialog() {
    StopRecording();
}

void TLampListenDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (!receiver_) Listen();
    timer_.start();
}

// Closed, it lets the ports go; a recording is kept.
void TLampListenDialog::hideEvent(QHideEvent* event) {
    timer_.stop();
    StopRecording();
    receiver_.reset();
    QDialog::hideEvent(event);
}

void TLampListenDialog::Listen() {
    StopRecording();
    receiver_.reset();
    TListenSettings s = Settings;
    if (file_layout_) {
        s.window = {.first = 0, .count = std::uint32_t(file_layout_->ChannelsUsed())};
        layout_ = *file_layout_;
    } else {
        s.window.first = std::uint32_t(UniverseBox->value() - 1) * kChannelsPerUniverse;
        s.window.count = std::uint32_t(CountBox->value()) * kChannelsPerUniverse;
        layout_ = TChannelLayout::NearSquare(s.window.count);
    }
    s.join_first = UniverseBox->value();
    s.join_count = file_layout_ ? 0 : CountBox->value();
    UniverseBox->setEnabled(!file_layout_);
    CountBox->setEnabled(!file_layout_);
    channels_.assign(s.window.count, 0);
    cells_.assign(std::size_t(layout_.Cols()) * std::size_t(layout_.Rows()), 0);
    try {
        receiver_ = std::make_unique<TLampReceiver>(s);
    } catch (const Error& e) {
        Warn(UiText(Msg::LampListenFailed).arg(QString::fromStdString(e.Text(Language::Chinese))));
    }
    RecordButton->setEnabled(receiver_ != nullptr);
    Refresh();
}

void TLampListenDialog::Refresh() {
    TListenCounters c;
    if (receiver_) c = receiver_->Snapshot(channels_);
    layout_.Map(channels_, cells_);
    const int cols = std::max(layout_.Cols(), 1), rows = std::max(layout_.Rows(), 1);
    // Cells and a one-pixel black gap, as grid shows are drawn.
    const int pitch = std::clamp(kViewSide / std::max(cols, rows), 1, 9);
    const int cell = std::max(pitch - 1, 1);
    if (picture_.width() != cols * pitch || picture_.height() != rows * pitch)
        picture_ = QImage(cols * pitch, rows * pitch, QImage::Format_RGB32);
    picture_.fill(Qt::black);
    for (int r = 0; r < layout_.Rows(); ++r)
        for (int col = 0; col < layout_.Cols(); ++col) {
            const TColor color = cells_[std::size_t(r) * layout_.Cols() + col];
            const QRgb rgb = qRgb(RedOf(color), GreenOf(color), BlueOf(color));
            for (int y = 0; y < cell; ++y) {
                auto* line = reinterpret_cast<QRgb*>(picture_.scanLine(r * pitch + y));
                std::fill(line + col * pitch, line + col * pitch + cell, rgb);
            }
        }
    View->setPixmap(QPixmap::fromImage(picture_));
    QString text = UiText(Msg::LampListenFigures)
                       .arg(c.packets)
                       .arg(c.frames)
                       .arg(c.sources)
                       .arg(c.universes)
                       .arg(c.malformed);
    if (recorder_) text += "  " + UiText(Msg::LampListenRecorded).arg(recorder_->Frames());
    Figures->setText(text);
    if (recorder_ && recorder_->Done()) StopRecording();
}

void TLampListenDialog::ChooseLayout() {
    const QString file =
        ChooseLayoutHook ? ChooseLayoutHook()
                         : ChooseFileName(this, TFileChoice::Open, UiText(Msg::LampListenLayout),
                                          QString(), UiText(Msg::LampListenLayoutFilter));
    if (file.isEmpty()) {
        file_layout_.reset();
    } else {
        try {
            file_layout_ = TChannelLayout::FromFile(QFile::encodeName(file).toStdString());
        } catch (const Error& e) {
            Warn(QString::fromStdString(e.Text(Language::Chinese)));
            return;
        }
    }
    Listen();
}

void TLampListenDialog::ToggleRecording() {
    if (recorder_) {
        StopRecording();
        return;
    }
    if (!receiver_) return;
    const QString file =
        ChooseRecordingHook ? ChooseRecordingHook()
                            : ChooseFileName(this, TFileChoice::Save, UiText(Msg::LampListenRecord),
                                             QString(), UiText(Msg::LampListenRecordFilter));
    if (file.isEmpty()) return;
    TLampRecordSettings r;
    r.path = QFile::encodeName(file).toStdString();
    r.interval_ms = 25;
    r.first_channel = receiver_->Window().first;
    r.channels = receiver_->Window().count;
    TLampReceiver* from = receiver_.get();
    try {
        recorder_ = std::make_unique<TLampRecorder>(
            r, [from](std::span<std::uint8_t> out) { from->Snapshot(out); });
    } catch (const Error& e) {
        Warn(QString::fromStdString(e.Text(Language::Chinese)));
        return;
    }
    recording_ = file;
    RecordButton->setText(UiText(Msg::LampListenStopRecording));
}

void TLampListenDialog::StopRecording() {
    if (!recorder_) return;
    std::unique_ptr<TLampRecorder> recorder = std::move(recorder_);
    RecordButton->setText(UiText(Msg::LampListenRecord));
    try {
        recorder->Finish();
        Figures->setText(UiText(Msg::LampListenSaved).arg(recording_).arg(recorder->Frames()));
    } catch (const Error& e) {
        Warn(QString::fromStdString(e.Text(Language::Chinese)));
    }
}

void TLampListenDialog::Warn(const QString& text) {
    if (WarningHook)
        WarningHook(text);
    else
        QMessageBox::warning(this, UiText(Msg::CaptionWarning), text);
}

}  // namespace np
