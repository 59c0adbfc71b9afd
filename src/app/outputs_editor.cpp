#include "app/outputs_editor.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>
#include <climits>

#include "app/dialog_parts.h"
#include "app/hold_button.h"
#include "app/outputs_table_model.h"
#include "core/ui_text.h"
#include "output/outputs_fill.h"
#include "output/test_pattern.h"

namespace np {
namespace {

using Model = TOutputsTableModel;

// Lists for the protocol and the colour order, spin boxes in each number column's range.
class TOutputsDelegate : public QStyledItemDelegate {
  public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override {
        switch (index.column()) {
            case Model::kProtocol: {
                auto* box = new QComboBox(parent);
                for (TLampProtocol p : Model::kProtocols) box->addItem(Model::ProtocolLabel(p));
                return box;
            }
            case Model::kOrder:
                return MakeColorOrderBox(parent);
            case Model::kHost:
                return QStyledItemDelegate::createEditor(parent, option, index);
            default: {
                auto* box = new QSpinBox(parent);
                const Model::TRange r = Model::RangeOf(index.column());
                box->setRange(r.low, r.high);
                box->setSingleStep(r.step);
                if (index.column() == Model::kCount)
                    box->setSpecialValueText(UiText(Msg::OutputsToTheEnd));
                if (index.column() == Model::kBrightness) box->setSuffix(QStringLiteral(" %"));
                return box;
            }
        }
    }
    void setEditorData(QWidget* editor, const QModelIndex& index) const override {
        const QVariant v = index.data(Qt::EditRole);
        if (auto* box = qobject_cast<QComboBox*>(editor))
            box->setCurrentIndex(v.toInt());
        else if (auto* spin = qobject_cast<QSpinBox*>(editor))
            spin->setValue(v.toInt());
        else
            QStyledItemDelegate::setEditorData(editor, index);
    }
    void setModelData(QWidget* editor, QAbstractItemModel* model,
                      const QModelIndex& index) const override {
        if (auto* box = qobject_cast<QComboBox*>(editor)) {
            model->setData(index, box->currentIndex());
        } else if (auto* spin = qobject_cast<QSpinBox*>(editor)) {
            spin->interpretText();
            model->setData(index, spin->value());
        } else {
            QStyledItemDelegate::setModelData(editor, model, index);
        }
    }
};

QSpinBox* NumberBox(int low, int high, QWidget* parent, const QString& special = {}) {
    auto* box = new QSpinBox(parent);
    box->setRange(low, high);
    if (!special.isEmpty()) box->setSpecialValueText(special);
    return box;
}

}  // namespace

TOutputsEditor::TOutputsEditor(std::int32_t show_cells, QWidget* parent)
    : QWidget(parent), show_cells_(show_cells) {
    setObjectName(QStringLiteral("OutputsEditor"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);

    Model = new TOutputsTableModel(this);
    Table = new QTableView(this);
    Table->setObjectName(QStringLiteral("OutputsTable"));
    Table->setModel(Model);
    Table->setItemDelegate(new TOutputsDelegate(Table));
    Table->setSelectionBehavior(QAbstractItemView::SelectRows);
    Table->setSelectionMode(QAbstractItemView::SingleSelection);
    Table->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                           QAbstractItemView::AnyKeyPressed);
    Table->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    Table->verticalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    Table->setSizeAdjustPolicy(QAbstractScrollArea::AdjustToContents);
    Table->setMinimumHeight(Table->fontMetrics().height() * 7);
    layout->addWidget(Table, 1);

    auto* row_buttons = new QHBoxLayout;
    AddButton = new QPushButton(UiText(Msg::OutputsAdd), this);
    RemoveButton = new QPushButton(UiText(Msg::OutputsRemove), this);
    UpButton = new QPushButton(UiText(Msg::OutputsUp), this);
    DownButton = new QPushButton(UiText(Msg::OutputsDown), this);
    FillButton = new QPushButton(UiText(Msg::OutputsFillFromShow), this);
    FillButton->setToolTip(show_cells > 0 ? UiText(Msg::OutputsFillRule).arg(show_cells)
                                          : UiText(Msg::OutputsFillNeedsShow));
    MoreButton = new QToolButton(this);
    MoreButton->setText(UiText(Msg::OutputsMore));
    MoreButton->setCheckable(true);
    MoreButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    MoreButton->setArrowType(Qt::RightArrow);
    for (QPushButton* b : {AddButton, RemoveButton, UpButton, DownButton})
        row_buttons->addWidget(b);
    row_buttons->addStretch(1);
    row_buttons->addWidget(FillButton);
    row_buttons->addWidget(MoreButton);
    layout->addLayout(row_buttons);

    auto* details = new QGroupBox(UiText(Msg::OutputsDetails), this);
    auto* grid = new QGridLayout(details);
    PortBox = NumberBox(0, 65535, details, UiText(Msg::LampDefaultPort));
    GammaBox = new QDoubleSpinBox(details);
    GammaBox->setRange(0.1, 5.0);
    GammaBox->setSingleStep(0.1);
    GammaBox->setDecimals(2);
    PriorityBox = NumberBox(0, 200, details);
    SyncUniverseBox = NumberBox(0, kE131MaxUniverse, details, UiText(Msg::OutputsNoSync));
    FirstChannelBox = NumberBox(-1, INT_MAX, details, UiText(Msg::OutputsChannelByUniverse));
    EnabledBox = new QCheckBox(UiText(Msg::OutputsEnabled), details);
    SyncBox = new QCheckBox(UiText(Msg::OutputsArtSync), details);
    BroadcastBox = new QCheckBox(UiText(Msg::OutputsBroadcast), details);
    const std::pair<Msg, QWidget*> left[] = {{Msg::LampPort, PortBox},
                                             {Msg::OutputsGamma, GammaBox},
                                             {Msg::OutputsFirstChannel, FirstChannelBox}};
    const std::pair<Msg, QWidget*> right[] = {{Msg::OutputsPriority, PriorityBox},
                                              {Msg::OutputsSyncUniverse, SyncUniverseBox}};
    for (int i = 0; i < 3; ++i) {
        grid->addWidget(new QLabel(UiText(left[i].first), details), i, 0);
        grid->addWidget(left[i].second, i, 1);
    }
    for (int i = 0; i < 2; ++i) {
        grid->addWidget(new QLabel(UiText(right[i].first), details), i, 2);
        grid->addWidget(right[i].second, i, 3);
    }
    auto* boxes = new QHBoxLayout;
    for (QCheckBox* b : {EnabledBox, SyncBox, BroadcastBox}) boxes->addWidget(b);
    boxes->addStretch(1);
    grid->addLayout(boxes, 3, 0, 1, 4);
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(3, 1);
    layout->addWidget(details);
    // Folded away at first: the table is what most need.
    details->setVisible(false);
    connect(MoreButton, &QToolButton::toggled, this, [this, details](bool on) {
        details->setVisible(on);
        MoreButton->setArrowType(on ? Qt::DownArrow : Qt::RightArrow);
        emit SizeChanged();
    });

    TestLabel = new QLabel(UiText(Msg::OutputsTestHint), this);
    TestLabel->setWordWrap(true);
    layout->addWidget(TestLabel);

    const auto edit = [this](auto change) {
        return [this, change](auto value) {
            const int row = CurrentRow();
            if (showing_details_ || row < 0) return;
            TOutputsFileEntry e = Model->Entry(row);
            change(e, value);
            Model->SetEntry(row, e);
        };
    };
    connect(PortBox, &QSpinBox::valueChanged, this,
            edit([](TOutputsFileEntry& e, int v) { e.settings.port = std::uint16_t(v); }));
    connect(GammaBox, &QDoubleSpinBox::valueChanged, this,
            edit([](TOutputsFileEntry& e, double v) { e.settings.map.gamma = v; }));
    connect(PriorityBox, &QSpinBox::valueChanged, this,
            edit([](TOutputsFileEntry& e, int v) { e.settings.priority = v; }));
    connect(SyncUniverseBox, &QSpinBox::valueChanged, this,
            edit([](TOutputsFileEntry& e, int v) { e.settings.sync_universe = v; }));
    connect(FirstChannelBox, &QSpinBox::valueChanged, this, edit([](TOutputsFileEntry& e, int v) {
                e.settings.first_channel =
                    v < 0 ? std::nullopt : std::optional<std::uint32_t>(std::uint32_t(v));
            }));
    connect(EnabledBox, &QCheckBox::toggled, this,
            edit([](TOutputsFileEntry& e, bool v) { e.enabled = v; }));
    connect(SyncBox, &QCheckBox::toggled, this,
            edit([](TOutputsFileEntry& e, bool v) { e.settings.artnet_sync = v; }));
    connect(BroadcastBox, &QCheckBox::toggled, this,
            edit([](TOutputsFileEntry& e, bool v) { e.settings.broadcast = v; }));

    connect(AddButton, &QPushButton::clicked, this,
            [this] { SelectRow(Model->AddRow(CurrentRow())); });
    connect(RemoveButton, &QPushButton::clicked, this, [this] {
        const int row = CurrentRow();
        Model->RemoveRow(row);
        SelectRow(std::min(row, Model->rowCount() - 1));
    });
    for (auto [button, by] : {std::pair{UpButton, -1}, std::pair{DownButton, 1}})
        connect(button, &QPushButton::clicked, this, [this, by = by] {
            const int row = CurrentRow();
            if (Model->MoveRow(row, by)) SelectRow(row + by);
        });
    connect(FillButton, &QPushButton::clicked, this, [this] {
        std::vector<TOutputsFileEntry> entries = Model->Entries();
        FillOutputsForShow(entries, show_cells_);
        for (int row = 0; row < int(entries.size()); ++row)
            Model->SetEntry(row, entries[std::size_t(row)]);
        ShowDetails();
    });
    for (auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
        connect(Model, signal, this, [this] {
            RebuildTestButtons();
            UpdateButtons();
        });
    connect(Model, &QAbstractItemModel::rowsMoved, this, [this] { RebuildTestButtons(); });
    connect(Model, &QAbstractItemModel::modelReset, this, [this] {
        RebuildTestButtons();
        SelectRow(Model->rowCount() > 0 ? 0 : -1);
    });
    connect(Model, &QAbstractItemModel::dataChanged, this, [this] { ShowDetails(); });
    connect(Table->selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this] {
        ShowDetails();
        UpdateButtons();
    });
    ShowDetails();
    UpdateButtons();
}

TOutputsEditor::~TOutputsEditor() {
    EndTest();
}

int TOutputsEditor::CurrentRow() const {
    const QModelIndex current = Table->selectionModel()->currentIndex();
    return current.isValid() ? current.row() : -1;
}

void TOutputsEditor::SelectRow(int row) {
    if (row < 0 || row >= Model->rowCount()) {
        Table->selectionModel()->clearCurrentIndex();
        Table->clearSelection();
    } else {
        Table->selectRow(row);
        Table->selectionModel()->setCurrentIndex(Model->index(row, 0),
                                                 QItemSelectionModel::NoUpdate);
    }
    ShowDetails();
    UpdateButtons();
}

THoldButton* TOutputsEditor::TestButton(int row) const {
    return qobject_cast<THoldButton*>(Table->indexWidget(Model->index(row, Model::kTest)));
}

void TOutputsEditor::EndTest() {
    if (held_row_ < 0) return;
    if (THoldButton* b = TestButton(held_row_)) b->LetGoNow();
    LetGo();
}

void TOutputsEditor::RebuildTestButtons() {
    EndTest();
    for (int row = 0; row < Model->rowCount(); ++row) {
        auto* button = new THoldButton(UiText(Msg::OutputsTest), Table);
        button->setToolTip(UiText(Msg::OutputsTestTip));
        connect(button, &THoldButton::Held, this, [this, row] { Hold(row); });
        connect(button, &THoldButton::LetGo, this, &TOutputsEditor::LetGo);
        Table->setIndexWidget(Model->index(row, Model::kTest), button);
    }
}

void TOutputsEditor::Hold(int row) {
    if (held_row_ >= 0) LetGo();
    if (!HoldTest || row >= Model->rowCount()) return;
    const QString problem = HoldTest(Model->Entry(row).settings);
    if (!problem.isEmpty()) {
        TestLabel->setText(problem);
        return;
    }
    held_row_ = row;
    TestLabel->setText(UiText(Msg::OutputsTesting).arg(row + 1).arg(kHeldTestLevel));
}

void TOutputsEditor::LetGo() {
    if (held_row_ < 0) return;
    held_row_ = -1;
    TestLabel->setText(UiText(Msg::OutputsTestHint));
    if (ReleaseTest) ReleaseTest();
}

void TOutputsEditor::ShowDetails() {
    const int row = CurrentRow();
    const bool any = row >= 0 && row < Model->rowCount();
    const TOutputsFileEntry e = any ? Model->Entry(row) : TOutputsFileEntry{};
    const TOutputSettings& s = e.settings;
    showing_details_ = true;
    PortBox->setValue(s.port);
    GammaBox->setValue(s.map.gamma);
    PriorityBox->setValue(s.priority);
    SyncUniverseBox->setValue(s.sync_universe);
    FirstChannelBox->setValue(
        s.first_channel ? int(std::min<std::uint32_t>(*s.first_channel, INT_MAX)) : -1);
    EnabledBox->setChecked(e.enabled);
    SyncBox->setChecked(s.artnet_sync);
    BroadcastBox->setChecked(s.broadcast);
    showing_details_ = false;
    const bool e131 = s.protocol == TLampProtocol::E131;
    const bool artnet = s.protocol == TLampProtocol::ArtNet;
    for (QWidget* w :
         std::initializer_list<QWidget*>{PortBox, GammaBox, FirstChannelBox, EnabledBox})
        w->setEnabled(any);
    PriorityBox->setEnabled(any && e131);
    SyncUniverseBox->setEnabled(any && e131);
    SyncBox->setEnabled(any && artnet);
    BroadcastBox->setEnabled(any && artnet);
}

void TOutputsEditor::UpdateButtons() {
    const int row = CurrentRow();
    RemoveButton->setEnabled(row >= 0);
    UpButton->setEnabled(row > 0);
    DownButton->setEnabled(row >= 0 && row + 1 < Model->rowCount());
    FillButton->setEnabled(show_cells_ > 0 && Model->rowCount() > 0);
}

}  // namespace np
