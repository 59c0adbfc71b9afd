#pragma once

#include <QAbstractTableModel>
#include <vector>

#include "output/outputs_config.h"

namespace np {

// The outputs of an outputs file as the editor's table shows them: one row an output, the
// columns below, the other fields of each output kept as read (Entry/SetEntry edit them).
class TOutputsTableModel : public QAbstractTableModel {
    Q_OBJECT
  public:
    enum Column {
        kProtocol,
        kHost,
        kUniverse,
        kChannels,
        kFirstCell,
        kCount,
        kOrder,
        kBrightness,
        kTest,  // the row's 测试 button
        kColumnCount
    };
    // The values a number column takes; count −1 is "to the end of the show".
    struct TRange {
        int low = 0, high = 0, step = 1;
    };
    static TRange RangeOf(int column);
    // The protocols in the order the editor offers them.
    static constexpr TLampProtocol kProtocols[] = {TLampProtocol::E131, TLampProtocol::ArtNet,
                                                   TLampProtocol::Ddp};
    static QString ProtocolLabel(TLampProtocol protocol);

    explicit TOutputsTableModel(QObject* parent = nullptr);

    // Replaces every row; the table counts as unchanged after it.
    void SetEntries(std::vector<TOutputsFileEntry> entries);
    const std::vector<TOutputsFileEntry>& Entries() const { return entries_; }
    const TOutputsFileEntry& Entry(int row) const { return entries_.at(std::size_t(row)); }
    void SetEntry(int row, const TOutputsFileEntry& entry);

    // A new output after `row` (−1: at the end), going on from the one before it: the same
    // protocol, host and universe size, from the cell after its last. Returns its row.
    int AddRow(int row);
    void RemoveRow(int row);
    // Moves `row` one up (−1) or down (+1); false at the table's end.
    bool MoveRow(int row, int by);

    // Edited since SetEntries or MarkSaved.
    bool Changed() const { return changed_; }
    void MarkSaved() { changed_ = false; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

  private:
    void RowChanged(int row);

    std::vector<TOutputsFileEntry> entries_;
    bool changed_ = false;
};

}  // namespace np
