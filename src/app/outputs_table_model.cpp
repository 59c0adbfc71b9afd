/*
 * Shows a list of output entries to a Qt view as an editable grid and turns cell edits back into
 * consistent settings. Views read through data(), which gives raw values for the edit role and
 * readable text for display. An edit enters through setData(), which adjusts a copy of the entry
 * and passes it to SetEntry(); that stores it and signals the row only when something differs.
 * Adding, removing and moving rows is bracketed by Qt's begin and end calls, which have to
 * surround the change to the vector. Edits raise the changed flag, and loading a new list clears
 * it.
 */
#include "app/outputs_table_model.h"

#include <QBrush>
#include <QPalette>
#include <algorithm>
#include <climits>

#include "core/color_order.h"
#include "core/ui_text.h"
#include "output/outputs_fill.h"

namespace np {
namespace {

constexpr Msg kHeaders[] = {
    Msg::OutputsColumnProtocol, Msg::OutputsColumnHost,       Msg::OutputsColumnUniverse,
    Msg::OutputsColumnChannels, Msg::OutputsColumnFirstCell,  Msg::OutputsColumnCount,
    Msg::OutputsColumnOrder,    Msg::OutputsColumnBrightness, Msg::OutputsColumnTest};
// The headers are looked up by column number, so their order has to follow the Column enum; this
// check catches a wrong count, not a wrong order.
static_assert(std::size(kHeaders) == TOutputsTableModel::kColumnCount);

// The index into kProtocols is what the edit role hands out and what setData() takes back. A
// protocol absent from the list would give the list's size, which setData() refuses.
int ProtocolIndex(TLampProtocol protocol) {
    const auto& all = TOutputsTableModel::kProtocols;
    return int(std::find(std::begin(all), std::end(all), protocol) - std::begin(all));
}

// DDP addresses its data without universes, so those cells show a dash and cannot be edited, while
// the stored numbers stay in the entry.
bool UsesUniverses(const TOutputSettings& s) {
    return s.protocol != TLampProtocol::Ddp;
}

}  // namespace

// Columns without a number range get {0, 0, 1}. setData() still clamps with that, but the cases
// for those columns read the value themselves.
TOutputsTableModel::TRange TOutputsTableModel::RangeOf(int column) {
    switch (column) {
        case kUniverse:
            return {0, kE131MaxUniverse, 1};
        case kChannels:
            // Rounded down to whole cells of three channels; a limit of 512, for instance, would
            // give 510.
            return {3, kMaxChannelsPerUniverse / 3 * 3, 3};
        case kFirstCell:
            return {0, INT_MAX, 1};
        case kCount:
            return {-1, INT_MAX, 1};
        case kBrightness:
            return {0, 100, 5};
        default:
            return {};
    }
}

QString TOutputsTableModel::ProtocolLabel(TLampProtocol protocol) {
    switch (protocol) {
        case TLampProtocol::E131:
            return QStringLiteral("E1.31 (sACN)");
        case TLampProtocol::ArtNet:
            return QStringLiteral("Art-Net");
        case TLampProtocol::Ddp:
            return QStringLiteral("DDP");
    }
    return {};
}

TOutputsTableModel::TOutputsTableModel(QObject* parent) : QAbstractTableModel(parent) {}

// The reset makes attached views drop their selection and indexes and read everything again.
void TOutputsTableModel::SetEntries(std::vector<TOutputsFileEntry> entries) {
    beginResetModel();
    entries_ = std::move(entries);
    endResetModel();
    changed_ = false;
}

// An equal entry returns early, so closing a cell editor without a change neither marks the table
// as changed nor signals the view. A row outside the table throws from at().
void TOutputsTableModel::SetEntry(int row, const TOutputsFileEntry& entry) {
    TOutputsFileEntry& e = entries_.at(std::size_t(row));
    if (e == entry) return;
    e = entry;
    RowChanged(row);
}

int TOutputsTableModel::AddRow(int row) {
    // A negative row, or one past the end, appends; row 1 of 4 puts the new entry at 2.
    const int at = row < 0 || row >= rowCount() ? rowCount() : row + 1;
    TOutputsFileEntry entry;
    entry.settings.host = "127.0.0.1";
    if (at > 0) {
        // The next output on the same controller: its lamps follow the previous one's.
        const TOutputSettings& before = entries_[std::size_t(at - 1)].settings;
        TOutputSettings& s = entry.settings;
        s.protocol = before.protocol;
        s.host = before.host;
        s.multicast = before.multicast;
        s.port = before.port;
        s.channels_per_universe = before.channels_per_universe;
        s.map.order = before.map.order;
        s.map.brightness = before.map.brightness;
        s.map.first_cell = before.map.first_cell;
        s.universe = before.universe;
        // With first cell 100 and count 50 the new output starts at cell 150, and its universe
        // moves on by those the 50 cells take. A negative count runs to the end of the show, which
        // leaves no next cell, so first cell and universe are copied unchanged.
        if (before.map.cell_count >= 0) {
            s.map.first_cell = before.map.first_cell + before.map.cell_count;
            s.universe = before.universe + UniversesTaken(before, before.map.cell_count);
        }
    }
    beginInsertRows({}, at, at);
    // The entry is complete by now: the insert can move the vector's storage, which would
    // invalidate a reference to the row before.
    entries_.insert(entries_.begin() + at, entry);
    endInsertRows();
    changed_ = true;
    return at;
}

void TOutputsTableModel::RemoveRow(int row) {
    if (row < 0 || row >= rowCount()) return;
    beginRemoveRows({}, row, row);
    entries_.erase(entries_.begin() + row);
    endRemoveRows();
    changed_ = true;
}

// Moving row 2 down gives Qt the destination 4, moving it up gives 1. A move past either end
// changes nothing and returns false.
bool TOutputsTableModel::MoveRow(int row, int by) {
    const int to = row + by;
    if (row < 0 || row >= rowCount() || to < 0 || to >= rowCount() || by == 0) return false;
    // Qt counts the destination before the move: one further down.
    beginMoveRows({}, row, row, {}, by > 0 ? to + 1 : to);
    // A swap matches the move announced to Qt only for neighbouring rows, so the distance has to
    // be −1 or +1.
    std::swap(entries_[std::size_t(row)], entries_[std::size_t(to)]);
    endMoveRows();
    changed_ = true;
    return true;
}

// The table is flat: a valid parent is a cell, and cells have no children.
int TOutputsTableModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(entries_.size());
}

int TOutputsTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : kColumnCount;
}

QVariant TOutputsTableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const TOutputsFileEntry& e = entries_[std::size_t(index.row())];
    const TOutputSettings& s = e.settings;
    if (role == Qt::ForegroundRole && !e.enabled)
        return QPalette().brush(QPalette::Disabled, QPalette::Text);
    if (role == Qt::ToolTipRole && !e.enabled) return UiText(Msg::OutputsRowDisabled);
    if (role == Qt::TextAlignmentRole && index.column() != kHost && index.column() != kProtocol)
        return int(Qt::AlignRight | Qt::AlignVCenter);
    // Editors get the value setData() accepts, such as a protocol index or the count −1, where the
    // display role gives a label.
    const bool edit = role == Qt::EditRole;
    if (role != Qt::DisplayRole && !edit) return {};
    switch (index.column()) {
        case kProtocol:
            return edit ? QVariant(ProtocolIndex(s.protocol)) : ProtocolLabel(s.protocol);
        case kHost:
            // The edit text is the fixed word setData() recognises, whatever the interface text
            // for multicast says.
            return s.multicast
                       ? (edit ? QStringLiteral("multicast") : UiText(Msg::OutputNameMulticast))
                       : QString::fromStdString(s.host);
        case kUniverse:
            return UsesUniverses(s) || edit ? QVariant(s.universe) : QStringLiteral("—");
        case kChannels:
            return UsesUniverses(s) || edit ? QVariant(s.channels_per_universe)
                                            : QStringLiteral("—");
        case kFirstCell:
            return s.map.first_cell;
        case kCount:
            return s.map.cell_count >= 0 || edit ? QVariant(s.map.cell_count)
                                                 : UiText(Msg::OutputsToTheEnd);
        case kOrder:
            return edit ? QVariant(int(s.map.order))
                        : QString::fromLatin1(ColorOrderName(s.map.order).data(), 3);
        case kBrightness:
            return edit ? QVariant(s.map.brightness) : QStringLiteral("%1 %").arg(s.map.brightness);
        default:
            return {};
    }
}

bool TOutputsTableModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (!index.isValid() || role != Qt::EditRole || index.row() >= rowCount()) return false;
    // Work on a copy: a refused value leaves the row untouched, and SetEntry() can compare old
    // with new.
    TOutputsFileEntry e = entries_[std::size_t(index.row())];
    TOutputSettings& s = e.settings;
    const int column = index.column();
    const TRange range = RangeOf(column);
    // Input that is no number converts to 0 and is then clamped: brightness 140 becomes 100, and 0
    // channels become 3.
    const int number = std::clamp(value.toInt(), range.low, range.high);
    switch (column) {
        case kProtocol: {
            const int i = value.toInt();
            if (i < 0 || i >= int(std::size(kProtocols))) return false;
            const TLampProtocol before = s.protocol;
            s.protocol = kProtocols[i];
            // The fields of one protocol only go with it; multicast is E1.31's.
            if (s.protocol != TLampProtocol::E131) {
                // Keeps the multicast choice as host text, so that switching back to E1.31 finds
                // the word below and sets the flag again. This has to come before the flag is
                // cleared.
                if (s.multicast) s.host = "multicast";
                s.multicast = false;
                s.sync_universe = 0;
            } else if (s.host == "multicast") {
                s.multicast = true;
                s.host.clear();
            }
            if (s.protocol != TLampProtocol::ArtNet) s.artnet_sync = s.broadcast = false;
            // Art-Net has a universe 0 while E1.31 starts at 1, so a 0 carried over becomes 1.
            if (before == TLampProtocol::ArtNet && s.protocol == TLampProtocol::E131 &&
                s.universe == 0)
                s.universe = 1;
            break;
        }
        case kHost: {
            const std::string host = value.toString().trimmed().toStdString();
            // The word counts as multicast under E1.31 only; with another protocol it is stored as
            // an ordinary host. A multicast entry keeps its host empty.
            s.multicast = s.protocol == TLampProtocol::E131 && host == "multicast";
            s.host = s.multicast ? std::string() : host;
            break;
        }
        case kUniverse:
            s.universe = number;
            break;
        case kChannels:
            s.channels_per_universe = number;
            break;
        case kFirstCell:
            s.map.first_cell = number;
            break;
        case kCount:
            s.map.cell_count = number;
            break;
        case kOrder:
            // An unknown order is refused rather than clamped, since a neighbouring number would
            // be an unrelated order.
            if (value.toInt() < 0 || value.toInt() > int(TColorOrder::BGR)) return false;
            s.map.order = TColorOrder(value.toInt());
            break;
        case kBrightness:
            s.map.brightness = number;
            break;
        default:
            return false;
    }
    SetEntry(index.row(), e);
    return true;
}

QVariant TOutputsTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole) return {};
    if (orientation == Qt::Vertical) return section + 1;
    if (section < 0 || section >= kColumnCount) return {};
    return UiText(kHeaders[section]);
}

// The button column is never editable, and universe and channels only for protocols that use them.
Qt::ItemFlags TOutputsTableModel::flags(const QModelIndex& index) const {
    Qt::ItemFlags f = QAbstractTableModel::flags(index);
    if (!index.isValid() || index.column() == kTest) return f;
    const bool universes = UsesUniverses(entries_[std::size_t(index.row())].settings);
    if ((index.column() == kUniverse || index.column() == kChannels) && !universes) return f;
    return f | Qt::ItemIsEditable;
}

// Signals the whole row because one edit can alter several cells: a new protocol may change host
// and universe and turn numbers into dashes.
void TOutputsTableModel::RowChanged(int row) {
    changed_ = true;
    emit dataChanged(index(row, 0), index(row, kColumnCount - 1));
}

}  // namespace np
