/*
 * Turns a description of lamp matrices, given as JSON, as a grid size or as a channel count, into
 * a table that holds for each grid cell its first channel and the bit shifts of its three values.
 * The JSON is first read into TChannelMatrix records; from there every way of building a layout
 * goes through FromMatrices, where Place checks the records, settles their positions and fills the
 * table. Map then only walks that table for a frame, with no geometry left to work out. The
 * parsers for sizes and words return nothing for bad text, while a bad layout raises LayoutError.
 */
#include "show/channel_layout.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <charconv>
#include <cmath>

#include "core/file_io.h"
#include "core/json_text.h"

namespace np {
namespace {

// ReadMatrix rejects a key that is not in this list, so a new field must be added here as well as
// read there.
constexpr const char* kMatrixFields[] = {"first_channel", "cols",  "rows", "start", "direction",
                                         "zigzag",        "order", "x",    "y"};
// The index of a name is cast straight to the enum, here and for the directions, so the names must
// stay in the order of the enumerators: index 2 is BottomLeft.
constexpr std::string_view kStartNames[] = {"top-left", "top-right", "bottom-left", "bottom-right"};
constexpr std::string_view kDirectionNames[] = {"horizontal", "vertical"};

[[noreturn]] void Fail(Msg id, std::vector<std::string> details = {}) {
    throw LayoutError(id, std::move(details));
}

// A whole number of the field, within low … high.
std::optional<std::int64_t> WholeField(const QJsonObject& object, const std::string& where,
                                       const char* name, std::int64_t low, std::int64_t high) {
    const QJsonValue v = object.value(name);
    // An absent key is undefined and leaves the default to the caller; an explicit null is not
    // undefined and fails below as not a number.
    if (v.isUndefined()) return std::nullopt;
    const double d = v.toDouble(std::nan(""));
    // The range is tested while the value is still a double, because casting one that does not fit
    // an integer is undefined. 3.0 passes as 3; 3.5 fails.
    if (!v.isDouble() || d != std::floor(d) || d < double(low) || d > double(high))
        Fail(Msg::LayoutFieldNotWhole,
             {where, name, std::to_string(low), std::to_string(high), ShownJsonValue(v)});
    return std::int64_t(d);
}

// One of the names of a field that is a word: its index.
template <std::size_t N>
std::optional<std::size_t> WordField(const QJsonObject& object, const std::string& where,
                                     const char* name, const std::string_view (&names)[N]) {
    const QJsonValue v = object.value(name);
    if (v.isUndefined()) return std::nullopt;
    const std::string text = v.isString() ? v.toString().toStdString() : std::string();
    for (std::size_t i = 0; i < N; ++i)
        if (v.isString() && text == names[i]) return i;
    // Joins the names for the message: two give "horizontal or vertical", four give "top-left,
    // top-right, bottom-left or bottom-right".
    std::string choices;
    for (std::size_t i = 0; i < N; ++i)
        choices += (i == 0 ? "" : i + 1 == N ? " or " : ", ") + std::string(names[i]);
    Fail(Msg::LayoutFieldNotWord, {where, name, choices, ShownJsonValue(v)});
}

TChannelMatrix ReadMatrix(const QJsonObject& object, const std::string& where) {
    // Unknown keys are refused first, so a misspelt optional field is reported instead of silently
    // falling back to its default.
    for (auto it = object.begin(); it != object.end(); ++it) {
        const std::string key = it.key().toStdString();
        if (std::find(std::begin(kMatrixFields), std::end(kMatrixFields), key) ==
            std::end(kMatrixFields))
            Fail(Msg::LayoutUnknownField, {where, key});
    }
    TChannelMatrix m;
    if (auto v = WholeField(object, where, "first_channel", 0, INT32_MAX))
        m.first_channel = std::uint32_t(*v);
    for (const char* side : {"cols", "rows"}) {
        const auto v = WholeField(object, where, side, 1, kMaxLayoutSide);
        if (!v) Fail(Msg::LayoutFieldMissing, {where, side});
        (side[0] == 'c' ? m.cols : m.rows) = std::int32_t(*v);
    }
    // The condition tests whether the field is there, not its index, so index 0 counts as given.
    if (auto v = WordField(object, where, "start", kStartNames))
        m.start = TChannelMatrix::Start(*v);
    if (auto v = WordField(object, where, "direction", kDirectionNames))
        m.direction = TChannelMatrix::Direction(*v);
    if (const QJsonValue v = object.value("zigzag"); !v.isUndefined()) {
        if (!v.isBool()) Fail(Msg::LayoutFieldNotBoolean, {where, "zigzag", ShownJsonValue(v)});
        m.zigzag = v.toBool();
    }
    if (const QJsonValue v = object.value("order"); !v.isUndefined()) {
        const std::optional<TColorOrder> order =
            v.isString() ? ParseColorOrder(v.toString().toStdString()) : std::nullopt;
        if (!order) Fail(Msg::LayoutUnknownOrder, {where, ShownJsonValue(v)});
        m.order = *order;
    }
    // Without x or y the optional stays empty, which tells Place to put the matrix next to the one
    // before.
    if (auto v = WholeField(object, where, "x", 0, kMaxLayoutSide)) m.x = std::int32_t(*v);
    if (auto v = WholeField(object, where, "y", 0, kMaxLayoutSide)) m.y = std::int32_t(*v);
    return m;
}

// Where pixel `pixel` of the matrix lies, in cells from its top-left corner.
std::pair<std::int32_t, std::int32_t> PixelPlace(const TChannelMatrix& m, std::int64_t pixel) {
    // The place is worked out as if pixel 0 were at the top left, then mirrored to the real start
    // corner. With 4 columns, 2 rows, horizontal and zigzag, pixel 5 is on string 1 at position 1,
    // turned back to 2, so (2, 1); a bottom-right start makes that (1, 0).
    const bool horizontal = m.direction == TChannelMatrix::Direction::Horizontal;
    const std::int64_t length = horizontal ? m.cols : m.rows;
    const std::int64_t string = pixel / length;
    std::int64_t along = pixel % length;
    if (m.zigzag && string % 2 == 1) along = length - 1 - along;
    std::int32_t x = std::int32_t(horizontal ? along : string);
    std::int32_t y = std::int32_t(horizontal ? string : along);
    using S = TChannelMatrix::Start;
    if (m.start == S::TopRight || m.start == S::BottomRight) x = m.cols - 1 - x;
    if (m.start == S::BottomLeft || m.start == S::BottomRight) y = m.rows - 1 - y;
    return {x, y};
}

// TColor is 0x00BBGGRR: red at bit 0, green at 8, blue at 16.
constexpr std::uint8_t ShiftOf(char channel) {
    return channel == 'R' ? 0 : channel == 'G' ? 8 : 16;
}

}  // namespace

std::optional<TChannelMatrix::Start> ParseMatrixStart(std::string_view text) {
    for (std::size_t i = 0; i < std::size(kStartNames); ++i)
        if (text == kStartNames[i]) return TChannelMatrix::Start(i);
    return std::nullopt;
}

std::optional<TChannelMatrix::Direction> ParseMatrixDirection(std::string_view text) {
    for (std::size_t i = 0; i < std::size(kDirectionNames); ++i)
        if (text == kDirectionNames[i]) return TChannelMatrix::Direction(i);
    return std::nullopt;
}

namespace {

std::optional<std::int32_t> SideOf(std::string_view text, std::int32_t high) {
    std::int32_t side = 0;
    const char* end = text.data() + text.size();
    // from_chars stops at the first character it cannot use and reports overflow in ec, so ptr
    // must reach the end: "12a" and " 12" both fail.
    const auto [ptr, ec] = std::from_chars(text.data(), end, side);
    if (text.empty() || ec != std::errc() || ptr != end || side < 1 || side > high)
        return std::nullopt;
    return side;
}

std::optional<std::pair<std::int32_t, std::int32_t>> SizeOf(std::string_view text,
                                                            std::int32_t high, bool square_ok) {
    // Splits at the first x only: "32x8x2" fails because "8x2" is not a number, and "32x" because
    // the second half is empty.
    const std::size_t x = text.find_first_of("xX");
    if (x == std::string_view::npos) {
        if (!square_ok) return std::nullopt;
        const std::optional<std::int32_t> side = SideOf(text, high);
        if (!side) return std::nullopt;
        return std::pair{*side, *side};
    }
    const std::optional<std::int32_t> w = SideOf(text.substr(0, x), high);
    const std::optional<std::int32_t> h = SideOf(text.substr(x + 1), high);
    if (!w || !h) return std::nullopt;
    return std::pair{*w, *h};
}

}  // namespace

std::optional<std::pair<std::int32_t, std::int32_t>> ParseGridSize(std::string_view text) {
    return SizeOf(text, kMaxLayoutSide, false);
}

std::optional<std::pair<std::int32_t, std::int32_t>> ParseCellSize(std::string_view text) {
    return SizeOf(text, kMaxChannelCellSide, true);
}

TChannelLayout TChannelLayout::Grid(std::int32_t cols, std::int32_t rows, TColorOrder order) {
    TChannelMatrix m;
    m.cols = cols;
    m.rows = rows;
    m.order = order;
    return FromMatrices({m});
}

TChannelLayout TChannelLayout::NearSquare(std::uint32_t channel_count, TColorOrder order) {
    // Up to two channels left over after the division get no cell of their own, and fewer than
    // three channels still give one cell.
    const std::int64_t cells = std::max<std::int64_t>(1, channel_count / 3);
    if (cells > kMaxLayoutCells)
        Fail(Msg::LayoutTooManyCells, {GroupedNumber(cells), GroupedNumber(kMaxLayoutCells)});
    auto cols = std::int32_t(std::ceil(std::sqrt(double(cells))));
    while (std::int64_t(cols - 1) * (cols - 1) >= cells) --cols;  // sqrt may round up
    // Rows are rounded up, so the grid can hold more cells than asked for: 100 channels give 33
    // cells, 6 columns and 6 rows, and the last 3 cells lie past the channels.
    const auto rows = std::int32_t((cells + cols - 1) / cols);
    return Grid(cols, rows, order);
}

TChannelLayout TChannelLayout::FromMatrices(std::vector<TChannelMatrix> matrices) {
    TChannelLayout layout;
    layout.matrices_ = std::move(matrices);
    layout.Place();
    return layout;
}

void TChannelLayout::Place() {
    if (matrices_.empty()) Fail(Msg::LayoutNoMatrices);
    // 64-bit, since the product of two sides of up to 65535 does not fit 32 bits.
    std::int64_t cols = 0, rows = 0, next_x = 0, next_y = 0;
    channels_used_ = 0;
    for (std::size_t i = 0; i < matrices_.size(); ++i) {
        TChannelMatrix& m = matrices_[i];
        const std::string where = "matrix " + std::to_string(i + 1);
        // ReadMatrix has checked these ranges for JSON, but Grid and direct callers of
        // FromMatrices arrive here unchecked.
        if (m.cols < 1 || m.cols > kMaxLayoutSide)
            Fail(Msg::LayoutFieldNotWhole,
                 {where, "cols", "1", std::to_string(kMaxLayoutSide), std::to_string(m.cols)});
        if (m.rows < 1 || m.rows > kMaxLayoutSide)
            Fail(Msg::LayoutFieldNotWhole,
                 {where, "rows", "1", std::to_string(kMaxLayoutSide), std::to_string(m.rows)});
        // With this limit and at most kMaxLayoutCells cells, the highest channel index stays near
        // 2.16 billion, so it fits 32 bits and cannot equal kNoChannel.
        if (m.first_channel > std::uint32_t(INT32_MAX))
            Fail(Msg::LayoutFieldNotWhole, {where, "first_channel", "0", std::to_string(INT32_MAX),
                                            std::to_string(m.first_channel)});
        const std::int64_t x = m.x.value_or(std::int32_t(next_x));
        const std::int64_t y = m.y.value_or(std::int32_t(next_y));
        if (x < 0 || y < 0 || x + m.cols > kMaxLayoutSide || y + m.rows > kMaxLayoutSide)
            Fail(Msg::LayoutOutsideGrid, {where, std::to_string(x), std::to_string(y)});
        // The settled position is written back: the drawing pass below dereferences x and y, and
        // Matrices() shows where each matrix ended up.
        m.x = std::int32_t(x);
        m.y = std::int32_t(y);
        next_x = x + m.cols;
        next_y = y;
        cols = std::max(cols, x + m.cols);
        rows = std::max(rows, y + m.rows);
        // The bounding box counts, gaps included: a single lamp at (2999, 2999) makes 9,000,000
        // cells and is refused. Testing here keeps the table from being allocated for such a grid.
        if (cols * rows > kMaxLayoutCells)
            Fail(Msg::LayoutTooManyCells,
                 {GroupedNumber(cols * rows), GroupedNumber(kMaxLayoutCells)});
        // The furthest end of any matrix, not a sum, as matrices may read the same channels.
        channels_used_ = std::max<std::uint64_t>(
            channels_used_, m.first_channel + std::uint64_t(m.cols) * std::uint64_t(m.rows) * 3);
    }
    cols_ = std::int32_t(cols);
    rows_ = std::int32_t(rows);
    sources_.assign(std::size_t(cols * rows), CellSource{});
    // Later matrices are drawn over earlier ones where they overlap.
    for (const TChannelMatrix& m : matrices_) {
        CellSource source;
        const std::string_view order = ColorOrderName(m.order);
        // For the letters G, R, B the shifts are 8, 0 and 16, so the first channel value lands in
        // green.
        for (int i = 0; i < 3; ++i) source.shifts[i] = ShiftOf(order[std::size_t(i)]);
        const std::int64_t pixels = std::int64_t(m.cols) * m.rows;
        for (std::int64_t p = 0; p < pixels; ++p) {
            const auto [px, py] = PixelPlace(m, p);
            source.channel = std::uint32_t(m.first_channel + std::uint64_t(p) * 3);
            // The row stride is the width of the whole grid, not of the matrix: place (2, 1) of a
            // matrix at (32, 0) in a grid 64 wide is cell 98.
            sources_[std::size_t(*m.y + py) * std::size_t(cols_) + std::size_t(*m.x + px)] = source;
        }
    }
}

std::string TChannelLayout::Describe() const {
    const std::string cells = std::to_string(cols_) + " x " + std::to_string(rows_) + " cells";
    if (matrices_.size() == 1) return cells;
    return std::to_string(matrices_.size()) + " matrices, " + cells;
}

void TChannelLayout::Map(std::span<const std::uint8_t> channels, std::span<TColor> cells) const {
    // Cells beyond the table are left untouched, and a default-built layout writes none.
    const std::size_t count = std::min(cells.size(), sources_.size());
    const std::size_t size = channels.size();
    for (std::size_t i = 0; i < count; ++i) {
        const CellSource& s = sources_[i];
        TColor c = 0;
        if (s.channel != kNoChannel) {
            const std::size_t at = s.channel;
            if (at + 3 <= size) {
                c = TColor(channels[at]) << s.shifts[0] | TColor(channels[at + 1]) << s.shifts[1] |
                    TColor(channels[at + 2]) << s.shifts[2];
            } else {
                // The frame ends inside this cell, so the values it still has are kept and the
                // others stay 0: with 5 channels, a cell starting at 3 gets its first two values.
                for (std::size_t k = 0; k < 3 && at + k < size; ++k)
                    c |= TColor(channels[at + k]) << s.shifts[k];
            }
        }
        cells[i] = c;
    }
}

TChannelLayout TChannelLayout::FromJson(std::span<const std::uint8_t> json) {
    const QJsonDocument doc = ParseJsonText(json, [](std::vector<std::string> where) {
        Fail(Msg::LayoutJsonSyntax, std::move(where));
    });
    if (!doc.isObject()) Fail(Msg::LayoutNotObject);
    const QJsonObject top = doc.object();
    for (auto it = top.begin(); it != top.end(); ++it)
        if (it.key() != "matrices") Fail(Msg::LayoutUnknownTopField, {it.key().toStdString()});
    const QJsonValue list = top.value("matrices");
    // A missing "matrices" key ends here too. An empty array passes and is refused by Place.
    if (!list.isArray()) Fail(Msg::LayoutNotObject);
    const QJsonArray array = list.toArray();
    std::vector<TChannelMatrix> matrices;
    for (qsizetype i = 0; i < array.size(); ++i) {
        const std::string where = "matrix " + std::to_string(i + 1);
        if (!array[i].isObject()) Fail(Msg::LayoutMatrixNotObject, {where});
        matrices.push_back(ReadMatrix(array[i].toObject(), where));
    }
    return FromMatrices(std::move(matrices));
}

TChannelLayout TChannelLayout::FromFile(const std::string& path) {
    // Read outside the try, so a failure to read the file keeps its own error; only a LayoutError
    // from the contents is wrapped with the path.
    const std::vector<std::uint8_t> bytes = ReadWholeFile(path, Msg::FileKindLayout);
    try {
        return FromJson(bytes);
    } catch (const LayoutError& e) {
        throw LayoutError(Msg::LayoutFileInvalid, {path}, e);
    }
}

}  // namespace np
