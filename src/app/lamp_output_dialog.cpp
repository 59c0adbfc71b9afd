#include "app/lamp_output_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "app/dialog_parts.h"
#include "core/ui_text.h"

namespace np {
namespace {

constexpr TLampProtocol kProtocols[] = {TLampProtocol::E131, TLampProtocol::ArtNet,
                                        TLampProtocol::Ddp};

}  // namespace

TLampOutputDialog::TLampOutputDialog(const TLampOutputChoice& choice, QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("LampOutputDialog"));
    setWindowTitle(UiText(Msg::LampOutputTitle));
    auto* layout = new QVBoxLayout(this);

    EnableBox = new QCheckBox(UiText(Msg::LampSendWhilePlaying), this);
    layout->addWidget(EnableBox);

    FileButton = new QRadioButton(UiText(Msg::LampUseOutputsFile), this);
    layout->addWidget(FileButton);
    const TFileRow file_row = AddFileRow(layout, UiText(Msg::LampOutputsFileHint), this);
    FileEdit = file_row.edit;
    BrowseButton = file_row.browse;

    SingleButton = new QRadioButton(UiText(Msg::LampSingleOutput), this);
    layout->addWidget(SingleButton);
    auto* form = new QFormLayout;
    form->setContentsMargins(20, 0, 0, 0);
    ProtocolBox = new QComboBox(this);
    ProtocolBox->addItem(QStringLiteral("E1.31 (sACN)"));
    ProtocolBox->addItem(QStringLiteral("Art-Net"));
    ProtocolBox->addItem(QStringLiteral("DDP"));
    HostEdit = new QLineEdit(this);
    HostEdit->setPlaceholderText(UiText(Msg::LampHostHint));
    PortBox = new QSpinBox(this);
    PortBox->setRange(0, 65535);
    PortBox->setSpecialValueText(UiText(Msg::LampDefaultPort));
    UniverseBox = new QSpinBox(this);
    UniverseBox->setRange(0, kE131MaxUniverse);
    OrderBox = MakeColorOrderBox(this);
    BrightnessBox = new QSpinBox(this);
    BrightnessBox->setRange(0, 100);
    BrightnessBox->setSuffix(QStringLiteral(" %"));
    form->addRow(UiText(Msg::LampProtocol), ProtocolBox);
    form->addRow(UiText(Msg::LampHost), HostEdit);
    form->addRow(UiText(Msg::LampPort), PortBox);
    form->addRow(UiText(Msg::LampFirstUniverse), UniverseBox);
    form->addRow(UiText(Msg::LampColourOrder), OrderBox);
    form->addRow(UiText(Msg::LampBrightness), BrightnessBox);
    layout->addLayout(form);

    AddOkCancel(this, layout);
    connect(BrowseButton, &QPushButton::clicked, this, &TLampOutputDialog::Browse);
    for (QAbstractButton* b :
         {static_cast<QAbstractButton*>(EnableBox), static_cast<QAbstractButton*>(FileButton),
          static_cast<QAbstractButton*>(SingleButton)})
        connect(b, &QAbstractButton::toggled, this, &TLampOutputDialog::UpdateEnabled);

    EnableBox->setChecked(choice.enabled);
    (choice.use_file ? FileButton : SingleButton)->setChecked(true);
    FileEdit->setText(choice.file);
    const TOutputSettings& s = choice.single;
    ProtocolBox->setCurrentIndex(
        int(std::find(std::begin(kProtocols), std::end(kProtocols), s.protocol) -
            std::begin(kProtocols)));
    HostEdit->setText(s.multicast ? QStringLiteral("multicast") : QString::fromStdString(s.host));
    PortBox->setValue(s.port);
    UniverseBox->setValue(s.universe);
    OrderBox->setCurrentIndex(int(s.map.order));
    BrightnessBox->setValue(s.map.brightness);
    UpdateEnabled();
}

TLampOutputChoice TLampOutputDialog::Choice() const {
    TLampOutputChoice c;
    c.enabled = EnableBox->isChecked();
    c.use_file = FileButton->isChecked();
    c.file = FileEdit->text().trimmed();
    TOutputSettings& s = c.single;
    s.protocol = kProtocols[std::max(0, ProtocolBox->currentIndex())];
    s.host = HostEdit->text().trimmed().toStdString();
    s.multicast = s.protocol == TLampProtocol::E131 && s.host == "multicast";
    if (s.multicast) s.host.clear();
    s.port = std::uint16_t(PortBox->value());
    s.universe = UniverseBox->value();
    s.map.order = TColorOrder(OrderBox->currentIndex());
    s.map.brightness = BrightnessBox->value();
    return c;
}

void TLampOutputDialog::accept() {
    const TLampOutputChoice c = Choice();
    if (c.enabled) {
        try {
            (void)c.Outputs();
        } catch (const std::exception& e) {
            const QString text =
                UiText(Msg::LampSettingsWrong).arg(QString::fromStdString(e.what()));
            if (WarningHook)
                WarningHook(text);
            else
                QMessageBox::warning(this, UiText(Msg::LampOutputTitle), text);
            return;
        }
    }
    QDialog::accept();
}

void TLampOutputDialog::UpdateEnabled() {
    const bool on = EnableBox->isChecked();
    FileButton->setEnabled(on);
    SingleButton->setEnabled(on);
    const bool file = on && FileButton->isChecked();
    const bool single = on && SingleButton->isChecked();
    FileEdit->setEnabled(file);
    BrowseButton->setEnabled(file);
    for (QWidget* w : std::initializer_list<QWidget*>{ProtocolBox, HostEdit, PortBox, UniverseBox,
                                                      OrderBox, BrightnessBox})
        w->setEnabled(single);
}

void TLampOutputDialog::Browse() {
    BrowseIntoEdit(this, BrowseHook, FileEdit, UiText(Msg::LampChooseOutputsFile),
                   UiText(Msg::LampOutputsFileFilter));
}

}  // namespace np
