/*
 * Turns the layout choice of a sequence into the look it is drawn with, and keeps that choice in
 * QSettings. Save and Load find the same entry through GroupOf, which names a group after the
 * sequence's absolute path. Load replaces or limits unusable numbers, but a layout file is first
 * read when Look is called, which may then throw.
 */
#include "app/channel_layout_choice.h"

#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <algorithm>

namespace np {
namespace {

// One group per file: its path, made a key that QSettings keeps as it is.
QString GroupOf(const QString& sequence_file) {
    const QByteArray path = QFileInfo(sequence_file).absoluteFilePath().toUtf8();
    // QSettings takes a slash as a step into a subgroup, so a raw path would nest. The URL
    // alphabet of Base64 has - and _ in place of + and /.
    return QStringLiteral("channel_layouts/") +
           QString::fromLatin1(
               path.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

}  // namespace

ChannelShowLook TChannelLayoutChoice::Look() const {
    ChannelShowLook look;
    look.cell_width = cell_width;
    look.cell_height = cell_height;
    look.order = order;
    // For NearSquare neither branch runs: the layout stays at its default and only the order and
    // cell size are passed on.
    if (kind == Kind::Grid) look.layout = TChannelLayout::Grid(cols, rows, order);
    if (kind == Kind::File)
        look.layout = TChannelLayout::FromFile(QFile::encodeName(file).toStdString());
    return look;
}

TChannelLayoutChoice TChannelLayoutChoice::Load(QSettings& settings, const QString& sequence_file) {
    TChannelLayoutChoice c;
    settings.beginGroup(GroupOf(sequence_file));
    const int kind = settings.value(QStringLiteral("kind"), 0).toInt();
    // Stored as the enum's number, so its order must not change. Other numbers leave NearSquare.
    if (kind >= 0 && kind <= 2) c.kind = Kind(kind);
    const auto side = [&](const char* key, int fallback, int high) {
        // A missing key gives the fallback; a stored 0, or text that is no number, becomes 1.
        return std::clamp(settings.value(QLatin1String(key), fallback).toInt(), 1, high);
    };
    c.cols = side("cols", c.cols, kMaxLayoutSide);
    c.rows = side("rows", c.rows, kMaxLayoutSide);
    c.cell_width = side("cell_width", c.cell_width, kMaxChannelCellSide);
    c.cell_height = side("cell_height", c.cell_height, kMaxChannelCellSide);
    // A missing or unknown order name keeps the default, RGB.
    if (const auto order =
            ParseColorOrder(settings.value(QStringLiteral("order")).toString().toStdString()))
        c.order = *order;
    c.file = settings.value(QStringLiteral("file")).toString();
    settings.endGroup();
    return c;
}

void TChannelLayoutChoice::Save(QSettings& settings, const QString& sequence_file) const {
    settings.beginGroup(GroupOf(sequence_file));
    settings.setValue(QStringLiteral("path"), QFileInfo(sequence_file).absoluteFilePath());
    settings.setValue(QStringLiteral("kind"), int(kind));
    settings.setValue(QStringLiteral("cols"), cols);
    settings.setValue(QStringLiteral("rows"), rows);
    settings.setValue(QStringLiteral("order"),
                      QString::fromLatin1(ColorOrderName(order).data(), 3));
    settings.setValue(QStringLiteral("file"), file);
    settings.setValue(QStringLiteral("cell_width"), cell_width);
    settings.setValue(QStringLiteral("cell_height"), cell_height);
    settings.endGroup();
}

}  // namespace np
