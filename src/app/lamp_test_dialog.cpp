/*
 * Lets the user light a test pattern on the lamps through the window's output link. The
 * constructor fills the form from constants and the link's output names; after that Start reads
 * the controls and hands them to the link, and UpdateState turns the link's answer into button
 * states and a text. Whether a test runs is not stored here but asked of the link each time. Both
 * done and the destructor stop the test.
 */
#include "app/lamp_test_dialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "app/lamp_output_link.h"
#include "core/ui_text.h"
#include "output/test_pattern.h"

namespace np {
namespace {

// The order here is the order in the box. Each entry carries its kind as item data, so rows can be
// moved without touching Start.
constexpr std::pair<TTestPatternKind, Msg> kPatterns[] = {
    {TTestPatternKind::All, Msg::PatternAll},
    {TTestPatternKind::Rgb, Msg::PatternRgb},
    {TTestPatternKind::Chase, Msg::PatternChase},
    {TTestPatternKind::Count, Msg::PatternCount},
};

}  // namespace

TLampTestDialog::TLampTestDialog(TLampOutputLink& link, std::int32_t open_cells, QWidget* parent)
    : QDialog(parent), link_(link), open_cells_(open_cells) {
    setObjectName(QStringLiteral("LampTestDialog"));
    setWindowTitle(UiText(Msg::LampTestTitle));
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    PatternBox = new QComboBox(this);
    for (const auto& [kind, label] : kPatterns) PatternBox->addItem(UiText(label), int(kind));
    LevelBox = new QSpinBox(this);
    LevelBox->setRange(0, 100);
    LevelBox->setSingleStep(5);
    LevelBox->setSuffix(QStringLiteral(" %"));
    LevelBox->setValue(kDefaultTestLevel);
    IntervalBox = new QSpinBox(this);
    IntervalBox->setRange(kMinTestIntervalMs, kMaxTestIntervalMs);
    IntervalBox->setSingleStep(100);
    IntervalBox->setSuffix(QStringLiteral(" ms"));
    IntervalBox->setValue(kDefaultTestIntervalMs);
    OutputBox = new QComboBox(this);
    // -1 stands for every output, the others carry their 0-based index. The names are read once,
    // so the list stays as it was when the dialog was built.
    OutputBox->addItem(UiText(Msg::LampTestAllOutputs), -1);
    const QStringList names = link.OutputNames();
    for (int i = 0; i < names.size(); ++i) OutputBox->addItem(names[i], i);
    form->addRow(UiText(Msg::LampTestPattern), PatternBox);
    form->addRow(UiText(Msg::LampTestLevel), LevelBox);
    form->addRow(UiText(Msg::LampTestInterval), IntervalBox);
    form->addRow(UiText(Msg::LampTestOutput), OutputBox);
    layout->addLayout(form);

    StateLabel = new QLabel(this);
    StateLabel->setWordWrap(true);
    layout->addWidget(StateLabel);

    auto* buttons = new QDialogButtonBox(this);
    StartButton = buttons->addButton(UiText(Msg::LampTestStart), QDialogButtonBox::ActionRole);
    StopButton = buttons->addButton(UiText(Msg::LampTestStop), QDialogButtonBox::ActionRole);
    buttons->addButton(QDialogButtonBox::Close)->setText(UiText(Msg::LampTestClose));
    layout->addWidget(buttons);
    connect(StartButton, &QPushButton::clicked, this, &TLampTestDialog::Start);
    connect(StopButton, &QPushButton::clicked, this, &TLampTestDialog::Stop);
    // The Close button has the reject role, so it ends in done, which stops the test.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // A change while the test runs shows at once.
    for (QComboBox* box : {PatternBox, OutputBox})
        connect(box, &QComboBox::currentIndexChanged, this, [this] {
            // Without the check, merely picking a pattern would light the lamps before Start was
            // pressed.
            if (link_.Testing()) Start();
        });
    for (QSpinBox* box : {LevelBox, IntervalBox})
        connect(box, &QSpinBox::valueChanged, this, [this] {
            if (link_.Testing()) Start();
        });
    UpdateState(names.isEmpty() ? UiText(Msg::LampTestNeedsOutput) : QString());
}

TLampTestDialog::~TLampTestDialog() {
    // Covers a dialog destroyed without done, for example by its parent. After done this is a
    // second call, and the link must still be alive.
    link_.StopTest();
}

void TLampTestDialog::done(int result) {
    // Accept, reject and the window's X all end here, so the test stops whichever way the dialog
    // closes.
    link_.StopTest();
    QDialog::done(result);
}

void TLampTestDialog::Start() {
    const TTestPatternSettings settings{.kind = TTestPatternKind(PatternBox->currentData().toInt()),
                                        .level = LevelBox->value(),
                                        .interval_ms = IntervalBox->value()};
    const int output = OutputBox->currentData().toInt();
    // The link is called before UpdateState runs, so Testing() there already tells the new state.
    // Data -1 becomes an empty option (all outputs), 2 becomes output 2.
    UpdateState(
        link_.StartTest(settings, output < 0 ? std::nullopt : std::optional(output), open_cells_));
}

void TLampTestDialog::Stop() {
    link_.StopTest();
    UpdateState();
}

void TLampTestDialog::UpdateState(const QString& problem) {
    const bool testing = link_.Testing();
    StartButton->setEnabled(!link_.OutputNames().isEmpty());
    StopButton->setEnabled(testing);
    // A problem goes before the running text, so a refused start is not hidden.
    StateLabel->setText(!problem.isEmpty() ? problem
                        : testing ? UiText(Msg::LampTestRunning).arg(PatternBox->currentText())
                                  : UiText(Msg::LampTestIdle));
}

}  // namespace np
