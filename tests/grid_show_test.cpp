/*
 * Tests grid files from bytes to pixels: reading and refusing them, the zlib container around the
 * body, and the drawing of frames. Small helpers build a body, deflate it and wrap it behind a
 * magic, a CRC and an unpacked size, so that a test can spoil one part and leave the rest sound.
 * The container tests hold several ways of inflating against each other and against zlib itself: a
 * streaming read, a single call on the whole buffer, and a background thread that a reader
 * follows. The renderer tests load a numbered show through the file format, prepare its bitmap and
 * compare pixels with the cell each one falls in.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/byte_reader.h"
#include "core/byte_writer.h"
#include "core/errors.h"
#include "core/file_io.h"
#include "show/container.h"
#include "show/grid_file.h"
#include "show/show_document.h"
#include "support/grid_fixture.h"
#include "support/show_fixtures.h"

namespace np {
namespace {

using Bytes = std::vector<std::uint8_t>;

// compress takes the capacity in size and leaves the written length there, so the buffer starts at
// zlib's worst case and is trimmed afterwards. Without the trim, the leftover zeros would count as
// junk after the stream.
Bytes Deflate(const Bytes& data) {
    uLongf size = compressBound(uLong(data.size()));
    Bytes out(size);
    EXPECT_EQ(compress(out.data(), &size, data.data(), uLong(data.size())), Z_OK);
    out.resize(size);
    return out;
}

// A container with every field under the test's control.
Bytes RawContainer(const ShowMagic& magic, std::uint32_t crc, std::int32_t unpacked,
                   const Bytes& packed) {
    // The magic is ten bytes, so the CRC lands at offset 10, the unpacked size at 14 and the
    // stream at 18. Tests that patch the size in place or skip the magic with subspan(10) depend
    // on this order. Nothing is checked here: a wrong CRC or a negative size is written as given.
    ByteWriter w;
    w.WriteBytes(magic);
    w.WriteU32(crc);
    w.WriteI32(unpacked);
    w.WriteBytes(packed);
    return w.Take();
}

Bytes GridFile(const Bytes& body) {
    return WriteContainer(kGridMagic, body);
}

// Two frames of one row and two columns: a 14-byte header and four 4-byte cells, 30 bytes in all.
// The error texts expected further down quote these offsets, so changing the shape changes them
// too.
Bytes SmallBody() {
    return test::GridBody(2, 1, 2, 3, 3, {0x000000FF, 0x0000FF00, 0x00FF0000, 0x00FFFFFF});
}

// Gives a check for the case table that reads the file into a fresh document, so no case sees what
// an earlier one left behind. EXPECT_THROW also accepts a class derived from E.
template <typename E>
std::function<void(const Bytes&)> Throws() {
    return [](const Bytes& file) {
        TShowDocument doc;
        EXPECT_THROW(doc.ReadGridBytes(file), E);
    };
}

struct MalformedCase {
    // Shown through SCOPED_TRACE, so a failure inside the shared check says which row of the table
    // it came from.
    const char* name;
    // Built only when the loop calls it. The lambdas hold body, packed and size by reference, so
    // those locals must outlive the table.
    std::function<Bytes()> make;
    std::function<void(const Bytes&)> check;
};

TEST(GridReader, MalformedFilesGiveAClearErrorAndLoadNothing) {
    const Bytes body = SmallBody();
    const Bytes packed = Deflate(body);
    const std::int32_t size = std::int32_t(body.size());
    // The rows go from the outside in: magic, container fields, zlib stream, then the grid header
    // and its cells. The two bitmap rows claim 0 frames, so their cells take no bytes and only the
    // picture size can refuse them. For 65535 columns of width 65535 that is (65535 + 1) * 65535 -
    // 1 = 4294901759 pixels across, beyond a 32-bit int.
    const MalformedCase cases[] = {
        {"empty file", [] { return Bytes{}; }, Throws<WrongFormatError>()},
        {"fewer than ten bytes", [] { return Bytes{'O', 'R', 'V', 'E', 'P', 1}; },
         Throws<WrongFormatError>()},
        {"scene magic", [&] { return WriteContainer(kSceneMagic, body); },
         Throws<WrongFormatError>()},
        {"one magic byte wrong",
         [&] {
             Bytes f = GridFile(body);
             // Index 9 is the last of the ten magic bytes, so a comparison that stopped early
             // would let this file through.
             f[9] = 1;
             return f;
         },
         Throws<WrongFormatError>()},
        {"magic only", [] { return Bytes(kGridMagic.begin(), kGridMagic.end()); },
         Throws<TruncatedDataError>()},
        {"no unpacked size",
         [] {
             Bytes f(kGridMagic.begin(), kGridMagic.end());
             // Five bytes fill the four of the CRC and leave a single byte where the unpacked size
             // needs four.
             f.insert(f.end(), {1, 2, 3, 4, 5});
             return f;
         },
         Throws<TruncatedDataError>()},
        {"negative unpacked size", [&] { return RawContainer(kGridMagic, 0, -1, packed); },
         Throws<CorruptDataError>()},
        {"unpacked size beyond what the packed bytes can hold",
         [&] { return RawContainer(kGridMagic, 0, 0x7FFFFFFF, packed); },
         Throws<CorruptDataError>()},
        {"damaged zlib stream",
         [&] { return RawContainer(kGridMagic, 0, size, Bytes(packed.size(), 0x5A)); },
         Throws<CorruptDataError>()},
        {"zlib stream cut short",
         [&] {
             // Six bytes are the two-byte zlib header and the first four bytes of deflate data, so
             // the stream starts well and then runs out.
             return RawContainer(kGridMagic, 0, size, Bytes(packed.begin(), packed.begin() + 6));
         },
         Throws<CorruptDataError>()},
        {"zlib stream shorter than the unpacked size",
         [&] { return RawContainer(kGridMagic, 0, size + 40, packed); },
         Throws<CorruptDataError>()},
        {"unpacked size 0: no header", [&] { return RawContainer(kGridMagic, 0, 0, packed); },
         Throws<TruncatedDataError>()},
        {"body shorter than its header",
         [&] { return GridFile(Bytes(body.begin(), body.begin() + 9)); },
         Throws<TruncatedDataError>()},
        {"body shorter than its cells",
         [&] { return GridFile(Bytes(body.begin(), body.end() - 1)); },
         Throws<TruncatedDataError>()},
        {"cells claimed beyond the body",
         [] { return GridFile(test::GridBody(0x7FFFFFFF, 4000, 4000, 1, 1, {})); },
         Throws<TruncatedDataError>()},
        {"negative frame count", [] { return GridFile(test::GridBody(-1, 1, 1, 1, 1, {})); },
         Throws<RangeError>()},
        {"rows but no columns", [] { return GridFile(test::GridBody(1, 2, 0, 1, 1, {})); },
         Throws<RangeError>()},
        {"frame bitmap too large to show",
         [] { return GridFile(test::GridBody(0, 30000, 30000, 1, 1, {})); },
         Throws<CorruptDataError>()},
        {"frame bitmap width overflows",
         [] { return GridFile(test::GridBody(0, 1, 65535, 65535, 1, {})); },
         Throws<IntegerOverflowError>()},
    };
    for (const MalformedCase& c : cases) {
        SCOPED_TRACE(c.name);
        c.check(c.make());
    }
}

// Pins the message, the caption and the icon choice as well as the type, since another
// WrongFormatError could carry a different report.
TEST(GridReader, WrongMagicCarriesTheGridReadersOwnReport) {
    TShowDocument doc;
    try {
        doc.ReadGridBytes(WriteContainer(kSceneMagic, SmallBody()));
        // FAIL returns from the test, so a read that wrongly succeeds does not pass by skipping
        // the catch block.
        FAIL();
    } catch (const WrongFormatError& e) {
        EXPECT_STREQ(e.what(), "文件格式错误");
        EXPECT_EQ(e.caption(), "警告");
        EXPECT_FALSE(e.error_icon());
    }
}

TEST(GridReader, ReadsDimensionsAndCellsInOrder) {
    // Five different dimensions, so two header fields read in the wrong order would show up as
    // swapped values.
    GridShow written = test::NumberedGridShow(3, 4, 5, 6, 7);
    TShowDocument doc;
    doc.ReadGridBytes(WriteGridFile(written));
    EXPECT_EQ(doc.FrameCount, 3);
    EXPECT_EQ(doc.RowCount, 4);
    EXPECT_EQ(doc.ColCount, 5);
    EXPECT_EQ(doc.CellWidth, 6);
    EXPECT_EQ(doc.CellHeight, 7);
    for (int f = 0; f < 3; ++f)
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 5; ++c)
                ASSERT_EQ(doc.ColorFrames.At(f, r, c), test::NumberedCell(f, r, c)) << f << r << c;
}

TEST(GridReader, CellBytesAreLittleEndianTColor) {
    // The header is built with no cells and the four bytes are appended by hand, so the expected
    // byte order does not rest on the helper that normally writes cells.
    Bytes body = test::GridBody(1, 1, 1, 1, 1, {});
    body.insert(body.end(), {0x00, 0x00, 0xFF, 0x00});
    TShowDocument doc;
    doc.ReadGridBytes(GridFile(body));
    // Bytes 00 00 FF 00 read from the low end give 0x00FF0000: the third byte is bits 16 to 23,
    // which hold blue in a TColor.
    EXPECT_EQ(doc.ColorFrames.At(0, 0, 0), 0x00FF0000u);  // blue
}

TEST(GridReader, IgnoresWhatFollowsTheCellsAndExtraInflatedOutput) {
    Bytes body = SmallBody();
    Bytes longer = body;
    // The stream inflates to 130 bytes, the size field claims 33 and the cells end at 30. Both
    // surpluses must be ignored: the 3 bytes inside the claimed body and the 97 beyond it.
    longer.insert(longer.end(), 100, 0xEE);
    // UnpackedSize says 3 bytes after the cells; the stream holds 100.
    Bytes file = RawContainer(kGridMagic, 0, std::int32_t(body.size() + 3), Deflate(longer));
    file.insert(file.end(), {1, 2, 3});  // junk after the zlib stream
    TShowDocument doc;
    doc.ReadGridBytes(file);
    EXPECT_EQ(doc.FrameCount, 2);
    EXPECT_EQ(doc.ColorFrames.At(1, 0, 1), 0x00FFFFFFu);
}

// crc_matches has three states: true, false, and empty when no check was asked for. Comparing with
// false is stricter than testing for "not true", because an empty result does not equal false.
TEST(GridReader, AMismatchedCrcStillOpensAndIsReported) {
    Bytes body = SmallBody();
    Bytes file = RawContainer(kGridMagic, 0x12345678, std::int32_t(body.size()), Deflate(body));
    TShowDocument doc;
    doc.ReadGridBytes(file, ReadOptions{.verify_crc = true});
    EXPECT_EQ(doc.FrameCount, 2);
    EXPECT_EQ(doc.LastBodyCheck.crc_matches(), false);
    doc.ReadGridBytes(GridFile(body), ReadOptions{.verify_crc = true});
    EXPECT_EQ(doc.LastBodyCheck.crc_matches(), true);
    // The same document was verified just before, so this also shows that a read without the check
    // clears the earlier verdict instead of leaving it standing.
    doc.ReadGridBytes(GridFile(body));
    EXPECT_FALSE(doc.LastBodyCheck.crc_matches().has_value()) << "not verified: no verdict";
}

TEST(GridReader, EdgeDimensionsAreAccepted) {
    TShowDocument doc;
    // With 0 frames the 7 rows and 9 columns are legal and simply hold no cells.
    doc.ReadGridBytes(GridFile(test::GridBody(0, 7, 9, 2, 2, {})));
    EXPECT_EQ(doc.FrameCount, 0);
    EXPECT_TRUE(doc.ColorFrames.empty());
    // The most rows this test tries, with cells of size 0 x 0. The last row has index 65534, and
    // reading it back shows that the row count was not cut to a signed 16-bit value.
    doc.ReadGridBytes(GridFile(test::GridBody(1, 65535, 1, 0, 0, std::vector<TColor>(65535, 7))));
    EXPECT_EQ(doc.RowCount, 65535);
    EXPECT_EQ(doc.ColorFrames.At(0, 65534, 0), 7u);
}

TEST(GridReader, AFailedReadLeavesTheLoadedShowExactlyAsItWas) {
    TShowDocument doc;
    doc.ReadGridBytes(WriteGridFile(test::NumberedGridShow(2, 2, 2, 4, 4)));
    const Bytes body = SmallBody();
    // Three failures at different depths: the magic, cells two bytes short after a good header,
    // and a negative frame count. Each one must leave the 2 x 2 x 2 show in place, so a read may
    // not store fields in the document as it goes.
    const Bytes bad[] = {WriteContainer(kSceneMagic, body),
                         GridFile(Bytes(body.begin(), body.end() - 2)),
                         GridFile(test::GridBody(-5, 1, 1, 1, 1, {}))};
    for (const Bytes& file : bad) {
        EXPECT_THROW(doc.ReadGridBytes(file), Error);
        // Also the count in the second bad file, so the cell width (4 against 3) and the cell
        // value are what tell the old show from a half-loaded one.
        EXPECT_EQ(doc.FrameCount, 2);
        EXPECT_EQ(doc.CellWidth, 4);
        EXPECT_EQ(doc.ColorFrames.At(1, 1, 1), test::NumberedCell(1, 1, 1));
    }
}

// A missing file must come out as FileError, apart from the format errors that bad contents give.
TEST(GridReader, ReadsFromDiskAndReportsAMissingFile) {
    const std::string path = test::TempPath("show.pxg");
    WriteWholeFile(path, WriteGridFile(test::NumberedGridShow(1, 1, 1, 1, 1)));
    TShowDocument doc;
    doc.ReadGridFile(path);
    EXPECT_EQ(doc.FrameCount, 1);
    EXPECT_THROW(doc.ReadGridFile(path + ".missing"), FileError);
}

TEST(Container, UnpackBodyGivesExactlyTheBodyAndItsCrc) {
    Bytes body(1000);
    // The product wraps at 256. Since 7 and 256 share no factor, the pattern repeats only after
    // 256 bytes, and bytes lost or shifted by a smaller amount would be noticed.
    for (std::size_t i = 0; i < body.size(); ++i) body[i] = std::uint8_t(i * 7);
    Bytes file = WriteContainer(kSceneMagic, body);
    ASSERT_TRUE(HasMagic(file, kSceneMagic));
    // UnpackBody starts at the CRC field, so the caller checks the magic and then skips its ten
    // bytes.
    UnpackedBody unpacked = UnpackBody(std::span(file).subspan(10));
    EXPECT_EQ(unpacked.bytes, body);
    EXPECT_TRUE(unpacked.crc_matches());
    EXPECT_EQ(unpacked.stored_crc, crc32(0, body.data(), uInt(body.size())));
}

// What zlib's own inflate, reading the wrapper itself, says of a whole stream: its text, or ""
// when it finds nothing wrong.
std::string ZlibsVerdict(const Bytes& packed, std::size_t out_size) {
    // Zeroing the struct leaves the allocator pointers null, which tells zlib to use its own;
    // inflateInit reads them.
    z_stream zs{};
    EXPECT_EQ(inflateInit(&zs), Z_OK);
    Bytes out(out_size);
    zs.next_in = const_cast<Bytef*>(packed.data());
    zs.avail_in = uInt(packed.size());
    zs.next_out = out.data();
    zs.avail_out = uInt(out.size());
    // One call is enough because the output has room for the whole body. A stream cut before its
    // data check gives neither of the two codes tested below, so its verdict stays "".
    const int rc = inflate(&zs, Z_NO_FLUSH);
    std::string verdict;
    if (rc == Z_NEED_DICT) verdict = "zlib error";  // zlib sets no text for it
    if (rc == Z_DATA_ERROR) verdict = zs.msg;
    inflateEnd(&zs);
    return verdict;
}

// zlib's own verdict is the reference: UnpackBody must fail exactly where zlib finds damage and
// must quote zlib's text in parentheses.
TEST(Container, TheWrapperIsCheckedAsZlibChecksIt) {
    Bytes body(5000);
    for (std::size_t i = 0; i < body.size(); ++i) body[i] = std::uint8_t(i % 251 ^ i / 97);
    const Bytes sound = Deflate(body);
    // The header bytes with a check field that makes them pass the header check.
    auto header = [&](std::uint8_t cmf, std::uint8_t flags) {
        Bytes packed = sound;
        packed[0] = cmf;
        // Keeps the top three bits, the level and the preset dictionary flag, and clears the five
        // check bits that the next line fills in.
        packed[1] = std::uint8_t(flags & 0xE0);
        // zlib wants the two header bytes, read as a big-endian number, to be a multiple of 31.
        // For 0x78 and 0xA0 that is 30880, remainder 4, so 27 is added and the byte becomes 0xBB:
        // 30907 = 31 * 997. The outer % 31 adds 0, not 31, when the remainder is already 0; 31
        // would be wasted on a valid header.
        packed[1] = std::uint8_t(packed[1] + (31 - (cmf * 256 + packed[1]) % 31) % 31);
        return packed;
    };
    // at_end counts back from the end of the stream: 4 is the first byte of the four-byte data
    // check and 1 is the last.
    auto changed = [&](std::size_t at_end, std::uint8_t x) {
        Bytes packed = sound;
        packed[packed.size() - at_end] ^= x;
        return packed;
    };
    const struct {
        const char* name;
        Bytes packed;
    } cases[] = {
        {"sound", sound},
        {"header check",
         [&] {
             Bytes p = sound;
             p[1] ^= 1;
             return p;
         }()},
        {"not deflate", header(0x79, 0x80)},
        {"window too large", header(0x88, 0x80)},
        {"smaller window", header(0x28, 0x80)},
        {"preset dictionary", header(0x78, 0xA0)},
        {"data check, first byte", changed(4, 0x10)},
        {"data check, last byte", changed(1, 0x01)},
        {"no data check", Bytes(sound.begin(), sound.end() - 4)},
        {"half a data check", Bytes(sound.begin(), sound.end() - 2)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string verdict = ZlibsVerdict(c.packed, body.size());
        const Bytes file = RawContainer(kGridMagic, 0, std::int32_t(body.size()), c.packed);
        std::string error;
        try {
            // Reached without a throw, the bytes must still be right: a stream with all or half of
            // its data check missing counts as readable here.
            EXPECT_EQ(UnpackBody(std::span(file).subspan(10)).bytes, body);
        } catch (const CorruptDataError& e) {
            error = ErrorText(e, Language::English);
        }
        EXPECT_EQ(error.empty(), verdict.empty()) << error;
        if (!verdict.empty()) {
            EXPECT_NE(error.find("(" + verdict + ")"), std::string::npos) << error;
        }
        // The whole-buffer read reads the wrapper itself: it takes only what zlib takes, and
        // every whole stream of it (one that ends without its data check is left to zlib).
        Bytes at_once(body.size());
        // Takes the bare zlib stream, not the container, and answers false instead of throwing.
        // False means only "not this way": the two streams with a short data check are refused
        // here although UnpackBody reads them.
        const bool inflated = InflateWholeBody(c.packed, at_once);
        const std::string name = c.name;
        EXPECT_EQ(inflated, name == "sound" || name == "smaller window");
        if (inflated) {
            EXPECT_EQ(verdict, "");
            EXPECT_EQ(at_once, body);
        }
    }
}

// The outcome of inflating a body's rest after its first `head` bytes: the bytes, or the error.
struct RestOutcome {
    Bytes bytes;
    std::string error;
    // Compares the bytes and the error text together, so two ways of reading agree only if both
    // match.
    bool operator==(const RestOutcome&) const = default;
};

// The first head bytes are read and dropped, as a caller would read a header before the bulk of a
// body. If anything throws, bytes stays empty and only the error text is filled.
RestOutcome InflateRestAtOnce(const Bytes& file, std::size_t head) {
    RestOutcome out;
    try {
        BodyInflater body{std::span(file).subspan(10)};
        Bytes first(head);
        body.Read(first, "head");
        out.bytes = body.ReadRest("rest");
    } catch (const Error& e) {
        out.error = e.what();
    }
    return out;
}

// The same through BackgroundInflate, read back a byte at a time as it arrives.
RestOutcome InflateRestBehind(const Bytes& file, std::size_t head, std::size_t slice) {
    RestOutcome out;
    try {
        BodyInflater body{std::span(file).subspan(10)};
        Bytes first(head);
        body.Read(first, "head");
        // Sized from what the container claims is left after the head, not from what the stream
        // really holds; a short stream leaves the tail unwritten.
        Bytes rest(body.left());
        // Declared after body and rest, so it is destroyed before them, also when Finish throws.
        // The thread writes into rest through body, and neither may go away first.
        BackgroundInflate inflating(body, rest, "rest", slice);
        // On a short or damaged stream the reader merely runs out of bytes, and that error says
        // nothing of the cause. It is swallowed so that Finish can throw the one that
        // InflateRestAtOnce would also report.
        try {
            ByteReader in(inflating);
            while (!in.at_end()) out.bytes.push_back(in.ReadU8());
        } catch (const TruncatedDataError&) {
            // the stream ended early: Finish names why
        }
        inflating.Finish();
        // out.bytes was gathered while the thread was still working. If a byte had been handed out
        // before it was final, it would differ from the finished buffer.
        EXPECT_EQ(out.bytes, rest);
        out.bytes = rest;
    } catch (const Error& e) {
        out.error = e.what();
        // Bytes read before the failure are dropped, because the single read returns none on error
        // and the outcomes are compared whole.
        out.bytes.clear();
    }
    return out;
}

TEST(Container, BackgroundInflateGivesWhatOneReadGivesErrorsIncluded) {
    Bytes body(300000);
    for (std::size_t i = 0; i < body.size(); ++i) body[i] = std::uint8_t((i * i) >> 7);
    const Bytes packed = Deflate(body);
    const std::uint32_t crc = std::uint32_t(crc32(0, body.data(), uInt(body.size())));
    Bytes damaged = packed;
    // Sixteen bytes in the middle, so a good part of the body inflates before the damage is met
    // and the thread has already handed bytes to the reader.
    for (std::size_t i = packed.size() / 2; i < packed.size() / 2 + 16; ++i) damaged[i] ^= 0x5A;
    const struct {
        const char* name;
        Bytes file;
    } cases[] = {
        {"whole", RawContainer(kSceneMagic, crc, std::int32_t(body.size()), packed)},
        {"stream cut short", RawContainer(kSceneMagic, crc, std::int32_t(body.size()),
                                          Bytes(packed.begin(), packed.end() - 1000))},
        {"damaged stream", RawContainer(kSceneMagic, crc, std::int32_t(body.size()), damaged)},
        {"size beyond the stream",
         RawContainer(kSceneMagic, crc, std::int32_t(body.size() + 5), packed)},
        {"size within the stream", RawContainer(kSceneMagic, crc, 1000, packed)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const RestOutcome expected = InflateRestAtOnce(c.file, 61);
        // A size within the stream is no error: with 1000 claimed and 61 read as the head, the
        // rest is 939 bytes and what the stream holds beyond them is left alone.
        EXPECT_EQ(expected.error.empty(), std::string(c.name) == "whole" ||
                                              std::string(c.name) == "size within the stream");
        // The rest of the whole body is 299939 bytes, so these sizes cover many small slices, a
        // handful of larger ones, and one slice larger than everything there is.
        for (std::size_t slice : {1000, 65536, 1 << 20}) {
            SCOPED_TRACE(slice);
            EXPECT_EQ(InflateRestBehind(c.file, 61, slice), expected);
        }
    }
}

// A reader that gives up (a record over the scene's limits) leaves the rest uninflated: the
// thread stops within its lead instead of running to the end of a body that claims gigabytes.
TEST(Container, ABackgroundInflateGivenUpOnStopsWithinItsLead) {
    // 64 MiB of zeros packs into a small file but takes many slices to inflate, so a thread that
    // ran on would end far beyond the bound checked below.
    const Bytes body(std::size_t(64) << 20, 0);
    const Bytes file = RawContainer(kSceneMagic, 0, std::int32_t(body.size()), Deflate(body));
    BodyInflater inflater(std::span<const std::uint8_t>(file).subspan(kSceneMagic.size()));
    std::vector<std::uint8_t> out(body.size());
    constexpr std::size_t kSlice = 64 << 10, kLead = 1 << 20;
    {
        BackgroundInflate inflating(inflater, out, "rest", kSlice, kLead);
        ByteReader in(inflating);
        EXPECT_EQ(in.ReadU32(), 0u);
    }
    // A slice may begin while the thread is still just inside its lead, hence one slice on top: 1
    // MiB + 64 KiB = 1114112 bytes at most, out of 67108864.
    EXPECT_LE(inflater.produced(), kLead + kSlice);
}

// Level 0 gives stored blocks, which take another path through an inflater than compressed ones;
// level 1 keeps packing the large bodies quick.
Bytes DeflateAt(const Bytes& data, int level) {
    uLongf size = compressBound(uLong(data.size()));
    Bytes out(size);
    EXPECT_EQ(compress2(out.data(), &size, data.data(), uLong(data.size()), level), Z_OK);
    out.resize(size);
    return out;
}

TEST(Container, AWholeBodyInflatesAtOnceOnlyWhereTheStreamingReadAgrees) {
    Bytes body(200000);
    for (std::size_t i = 0; i < body.size(); ++i) body[i] = std::uint8_t((i * i) >> 9 ^ i % 7);
    const Bytes packed = Deflate(body);
    // Works on a copy, so each row starts from the sound stream and carries only its own change.
    auto with = [&](std::function<void(Bytes&)> change) {
        Bytes p = packed;
        change(p);
        return p;
    };
    const std::int32_t size = std::int32_t(body.size());
    const struct {
        const char* name;
        std::int32_t unpacked;
        Bytes packed;
        bool at_once;  // else the streaming read decides
    } cases[] = {
        {"sound", size, packed, true},
        {"stored blocks", size, DeflateAt(body, 0), true},
        {"junk after the stream", size, with([](Bytes& p) { p.insert(p.end(), 9, 0xA5); }), true},
        {"stream longer than the size", size - 1000, packed, false},
        {"stream shorter than the size", size + 1, packed, false},
        {"no data check", size, Bytes(packed.begin(), packed.end() - 4), false},
        {"wrong data check", size, with([](Bytes& p) { p.back() ^= 1; }), false},
        {"cut in the middle", size, Bytes(packed.begin(), packed.begin() + packed.size() / 2),
         false},
        {"damaged in the middle", size, with([](Bytes& p) {
             for (std::size_t i = p.size() / 2; i < p.size() / 2 + 8; ++i) p[i] ^= 0x3C;
         }),
         false},
        {"wrong header check", size, with([](Bytes& p) { p[1] ^= 1; }), false},
    };
    // Bodies large enough to be checked in pieces on several threads, with an uneven end: a
    // damaged data check must be seen whichever piece's sum it spoils.
    Bytes large((std::size_t(100) << 20) + 3);
    // Sets one byte in every 4093 and leaves the rest zero, which packs fast. The step is odd, so
    // the set bytes do not fall at the same place in each power-of-two block.
    for (std::size_t i = 0; i < large.size(); i += 4093) large[i] = std::uint8_t(i >> 12);
    const Bytes large_packed = DeflateAt(large, 1);
    const std::int32_t large_size = std::int32_t(large.size());
    const struct {
        const char* name;
        std::int32_t unpacked;
        Bytes packed;
        bool at_once;
    } large_cases[] = {
        {"large, sound", large_size, large_packed, true},
        {"large, wrong data check", large_size,
         [&] {
             Bytes p = large_packed;
             // Third from the end is the second byte of the four-byte data check; the deflate data
             // in front of it stays sound.
             p[p.size() - 3] ^= 0x40;
             return p;
         }(),
         false},
        {"large, a byte changed far in", large_size,
         [&] {
             Bytes changed = large;
             changed[large.size() - 1000] ^= 1;
             Bytes p = DeflateAt(changed, 1);
             // Puts the data check of the unchanged body onto a stream that inflates without
             // complaint to a body with one bit flipped. Only the computed sum can show the
             // difference, and the flipped byte lies 1000 bytes from the end, so the sum must
             // cover the tail too.
             std::copy(large_packed.end() - 4, large_packed.end(), p.end() - 4);
             return p;
         }(),
         false},
    };
    auto check = [](const char* name, std::int32_t unpacked, const Bytes& packed, bool expected) {
        SCOPED_TRACE(name);
        // Filled with 0xCD so that bytes the call claims to have inflated but never wrote differ
        // from the streamed ones.
        Bytes at_once(std::size_t(unpacked), 0xCD);
        std::uint32_t crc = 0;
        const bool inflated = InflateWholeBody(packed, at_once, &crc);
        EXPECT_EQ(inflated, expected);
        const RestOutcome streamed =
            InflateRestAtOnce(RawContainer(kGridMagic, 0, unpacked, packed), 0);
        // Only an accepted stream is compared. A refusal promises nothing about the streaming
        // read, which may still load the body, as it does for the row without a data check.
        if (inflated) {
            EXPECT_EQ(streamed.error, "");
            EXPECT_TRUE(streamed.bytes == at_once);
            EXPECT_EQ(crc, std::uint32_t(crc32(0, at_once.data(), uInt(at_once.size()))));
        }
    };
    for (const auto& c : cases) check(c.name, c.unpacked, c.packed, c.at_once);
    for (const auto& c : large_cases) check(c.name, c.unpacked, c.packed, c.at_once);
    // The large body is 100 MiB and 3 bytes, so a sum put together from pieces must also join an
    // uneven last one correctly.
    for (const Bytes* b : {&body, &large})
        EXPECT_EQ(BodyCrc32(*b), std::uint32_t(crc32(0, b->data(), uInt(b->size()))));
    // The second argument carries a sum on: the CRC of the first 77 bytes, continued over the
    // rest, must equal the CRC of the whole.
    EXPECT_EQ(BodyCrc32(std::span(body).subspan(77), BodyCrc32(std::span(body).first(77))),
              BodyCrc32(body));
}

// The error texts of a grid read, for bodies the whole-buffer read refuses or accepts.
TEST(GridReader, ErrorsNameWhatAndWhereWhicheverWayTheBodyIsRead) {
    const Bytes body = SmallBody();
    const Bytes packed = Deflate(body);
    const std::int32_t size = std::int32_t(body.size());
    // The offsets follow from the 30-byte body. A claimed size of 70 finds the stream ending at
    // 30; one byte less leaves 15 for the 16 bytes of cells after the 14-byte header.
    const struct {
        const char* name;
        Bytes file;
        const char* error;  // "" when it loads
    } cases[] = {
        {"sound", RawContainer(kGridMagic, 0, size, packed), ""},
        {"no data check",
         RawContainer(kGridMagic, 0, size, Bytes(packed.begin(), packed.end() - 4)), ""},
        {"stream shorter than the size", RawContainer(kGridMagic, 0, size + 40, packed),
         "Compressed body ends before the end of the body at body offset 30"},
        {"cells beyond the body", GridFile(Bytes(body.begin(), body.end() - 1)),
         "Data ends early: grid cells (body) at offset 14 needs 16 bytes, 15 left"},
        {"damaged data check",
         RawContainer(kGridMagic, 0, size,
                      [&] {
                          Bytes p = packed;
                          // The third byte of the four-byte data check, so all 30 body bytes
                          // inflate before the mismatch is seen and the offset in the message is
                          // 30.
                          p[p.size() - 2] ^= 4;
                          return p;
                      }()),
         "Damaged compressed body (incorrect data check) at body offset 30"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        try {
            const GridShow show = ParseGridFile(c.file);
            EXPECT_EQ(show.frames.At(1, 0, 1), 0x00FFFFFFu);
        } catch (const Error& e) {
            error = ErrorText(e, Language::English);
        }
        // Compares the full text, and for the rows that load it requires that nothing was thrown.
        EXPECT_EQ(error, c.error);
    }
}

// Only inflate_at_once differs between the two ways. The CRC check is on in both, so a checksum
// taken differently on one path can show up in the outcome.
test::GridOutcome ReadGrid(const Bytes& file, bool at_once) {
    return test::CaptureGridOutcome([&] {
        return test::GridOutcomeOf(
            ParseGridFile(file, {.verify_crc = true, .inflate_at_once = at_once}));
    });
}

std::vector<Bytes> CorpusFiles(const char* harness) {
    return test::CorpusFiles(std::filesystem::path(NEONPLAY_SOURCE_DIR) / "fuzz/corpus" / harness);
}

// The seeds of the grid and scene fuzzers (scene bodies read as grids), cut at every length,
// with every byte changed, re-packed and with junk after the stream: the one-call inflate must
// give what the streaming read gives, to the error text.
TEST(GridReader, InflatingAtOnceEndsAsTheStreamingReadOnEveryDamagedCorpusFile) {
    std::vector<Bytes> seeds = CorpusFiles("grid_file");
    for (Bytes scene : CorpusFiles("scene_file")) {
        // Only the magic is replaced, so a scene body gets past the first check and reaches the
        // grid parser as data it was never meant to read.
        std::copy(kGridMagic.begin(), kGridMagic.end(), scene.begin());
        seeds.push_back(std::move(scene));
    }
    ASSERT_GE(seeds.size(), 4u);
    std::vector<Bytes> files;
    // A seed of 100 bytes gives 101 cuts (the last one is the whole seed), 300 files with a
    // changed byte and one with junk, 402 in all. If it is longer than the container header, six
    // re-packed ones follow.
    for (const Bytes& seed : seeds) {
        for (std::size_t n = 0; n <= seed.size(); ++n)
            files.emplace_back(seed.begin(), seed.begin() + n);
        for (std::size_t i = 0; i < seed.size(); ++i)
            for (const std::uint8_t x : {0x01, 0x80, 0xFF}) {
                Bytes f = seed;
                f[i] ^= x;
                files.push_back(std::move(f));
            }
        Bytes junk = seed;
        junk.insert(junk.end(), {0x00, 0x5A, 0xFF});
        files.push_back(std::move(junk));
        if (seed.size() > kContainerHeaderSize) {
            // Not guarded by a try, so a corpus seed longer than the header must unpack; one that
            // does not would end the test with its exception.
            const UnpackedBody body = UnpackBody(std::span(seed).subspan(kGridMagic.size()));
            for (int level : {0, 9}) {
                Bytes f = WriteContainer(kGridMagic, body.bytes, level);
                files.push_back(f);
                for (const int delta : {-1, 1}) {
                    Bytes g = f;
                    const std::int32_t size = std::int32_t(body.bytes.size()) + delta;
                    // Offset 14 is the unpacked size, after the ten magic bytes and the CRC. One
                    // less makes the stream too long for its claim and one more makes it too
                    // short, the two nearest misses of the one-call inflate.
                    std::memcpy(g.data() + 14, &size, 4);
                    files.push_back(std::move(g));
                }
            }
        }
    }
    std::size_t inflated_at_once = 0;
    for (std::size_t i = 0; i < files.size(); ++i) {
        SCOPED_TRACE(i);
        const test::GridOutcome at_once = ReadGrid(files[i], true);
        EXPECT_EQ(at_once, ReadGrid(files[i], false)) << at_once.error;
        if (files[i].size() >= kContainerHeaderSize && at_once.error.empty()) {
            std::int32_t size;
            std::memcpy(&size, files[i].data() + 14, 4);
            // max keeps a negative size from turning into a huge unsigned allocation.
            Bytes out(std::size_t(std::max(size, 0)));
            // Adds 1 for each file the single call accepts. ParseGridFile falls back to the
            // streaming read without saying so, so the count has to be taken by asking
            // InflateWholeBody directly.
            inflated_at_once +=
                InflateWholeBody(std::span(files[i]).subspan(kContainerHeaderSize), out);
        }
    }
    // Not a comparison of two streaming reads: many of the loaded files took the one call.
    EXPECT_GT(inflated_at_once, seeds.size() * 4);
}

// ---- renderer ----

QRgb Px(const QImage& image, int x, int y) {
    // Forces the alpha bits on, so the comparison is about colour alone and does not depend on
    // what the image format keeps in its fourth byte.
    return image.pixel(x, y) | 0xFF000000u;
}

std::unique_ptr<TShowDocument> Loaded(const GridShow& show) {
    // The show is written and read back instead of being put into the document directly, so the
    // renderer tests use cells that came through the file format. The frame is prepared after the
    // read, because the bitmap's size follows from the loaded dimensions.
    auto doc = std::make_unique<TShowDocument>();
    doc->ReadGridBytes(WriteGridFile(show));
    doc->PrepareGridFrame();
    return doc;
}

// The cell budget is judged on the header's counts before any memory is taken: the project's
// own largest show (16,384 frames of 128 x 128, 1 GiB) passes; one frame more does not, nor do
// counts whose product does not fit 64 bits.
TEST(GridReader, CellsAreBudgetedFromTheCounts) {
    const struct {
        std::int32_t frames, rows, cols;
        std::uint64_t bytes;
        bool refused;
    } cases[] = {
        {16384, 128, 128, std::uint64_t(1) << 30, false},
        {16385, 128, 128, (std::uint64_t(1) << 30) + 65536, true},
        {0, 65535, 65535, 0, false},
        {1 << 30, 1 << 30, 16, UINT64_MAX, true},
        {0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF, UINT64_MAX, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.frames) + " x " + std::to_string(c.rows) + " x " +
                     std::to_string(c.cols));
        EXPECT_EQ(ShowCellBytes(c.frames, c.rows, c.cols), c.bytes);
        if (c.refused)
            EXPECT_THROW(CheckShowCellBudget(c.frames, c.rows, c.cols), OverBudgetError);
        else
            EXPECT_NO_THROW(CheckShowCellBudget(c.frames, c.rows, c.cols));
    }
    // From the header of a file whose body is a few megabytes: refused before it is inflated.
    const Bytes head = test::GridBody(16385, 128, 128, 1, 1, {});
    const Bytes frame(128 * 128 * 4, 0x40);
    // A real file with all 16385 frames behind its header, so it is the budget that refuses it and
    // not a body that ends early.
    const Bytes file = test::RepeatedBodyFile(kGridMagic, head, frame, 16385);
    for (const bool at_once : {true, false}) {
        TShowDocument doc;
        try {
            doc.ReadGridBytes(file, {.inflate_at_once = at_once});
            ADD_FAILURE() << "read";
        } catch (const OverBudgetError& e) {
            EXPECT_EQ(ErrorText(e, Language::English),
                      "Too many cells: 16,385 frames of 128 x 128 cells take 1,073,807,360 "
                      "bytes, at most 1,073,741,824 (1 GiB) can be held");
        }
    }
}

// A picture or a description of a grid reads one frame at most: the frame drawn is the frame
// the whole read draws, no other frame draws, and the check is the whole read's.
TEST(GridReader, OneFrameIsReadAsTheWholeShowHasIt) {
    const GridShow numbered = test::NumberedGridShow(7, 3, 4, 2, 3);
    const Bytes file = WriteGridFile(numbered);
    TShowDocument whole;
    whole.ReadGridBytes(file, {.verify_crc = true});
    // Frames 0, 3 and 6 are the first, a middle and the last of seven. -1 and 7 lie just outside:
    // the dimensions are still read, but no frame is held and none may draw.
    for (const std::int32_t pick : {0, 3, 6, -1, 7}) {
        SCOPED_TRACE(pick);
        TShowDocument doc;
        // The callback gets the frame count from the header and answers with the frame to keep, so
        // a caller can choose without knowing the length beforehand.
        doc.ReadGridFrameBytes(file, [&](std::int32_t count) {
            EXPECT_EQ(count, 7);
            return pick;
        });
        EXPECT_EQ(doc.FrameCount, 7);
        EXPECT_EQ(doc.RowCount, 3);
        EXPECT_EQ(doc.ColCount, 4);
        EXPECT_EQ(doc.GridFrameSize(), whole.GridFrameSize());
        EXPECT_EQ(doc.LastBodyCheck.stored_crc, whole.LastBodyCheck.stored_crc);
        // Without verify_crc the stored sum is known but nothing is computed, since the rest of
        // the body need not be read.
        EXPECT_FALSE(doc.LastBodyCheck.computed_crc);
        for (std::int32_t f = 0; f < 7; ++f) {
            doc.PrepareFrame();
            // A marker colour, so a frame that is not held can be told from one that was drawn:
            // its pixels must stay magenta.
            doc.FrameBitmap.fill(Qt::magenta);
            doc.RenderFrame(f);
            if (f != pick) {
                EXPECT_EQ(doc.FrameBitmap.pixel(0, 0), QColor(Qt::magenta).rgb()) << f;
                continue;
            }
            whole.PrepareFrame();
            whole.RenderFrame(f);
            EXPECT_EQ(doc.FrameBitmap, whole.FrameBitmap) << f;
        }
    }
    TShowDocument checked;
    checked.ReadGridFrameBytes(file, [](std::int32_t) { return 2; }, {.verify_crc = true});
    EXPECT_EQ(checked.LastBodyCheck.computed_crc, whole.LastBodyCheck.computed_crc);
    EXPECT_EQ(checked.LastBodyCheck.crc_matches(), true);
}

// What is wrong past the frame is found only where the rest is read for the check, and then
// named as the whole read names it.
TEST(GridReader, OneFrameReadsNoFurtherThanItNeeds) {
    Bytes cut = WriteGridFile(test::NumberedGridShow(6, 2, 2, 1, 1));
    // These 12 bytes come off the packed file: the four of the data check and the last eight of
    // the deflate data.
    cut.resize(cut.size() - 12);  // the stream ends inside the last frames
    auto first = [](std::int32_t) { return 0; };
    TShowDocument doc;
    EXPECT_NO_THROW(doc.ReadGridFrameBytes(cut, first));
    std::string whole_error, frame_error;
    try {
        TShowDocument().ReadGridBytes(cut);
    } catch (const Error& e) {
        whole_error = e.what();
    }
    try {
        // The same cut file and the same frame as above, now with the check: the sum needs the
        // whole body, so the missing end comes to light.
        doc.ReadGridFrameBytes(cut, first, {.verify_crc = true});
    } catch (const Error& e) {
        frame_error = e.what();
    }
    // Without this, two reads that both wrongly succeed would compare equal as empty strings.
    EXPECT_FALSE(whole_error.empty());
    EXPECT_EQ(frame_error, whole_error);
    EXPECT_THROW(doc.ReadGridFrameBytes(Bytes(kSceneMagic.begin(), kSceneMagic.end()), first),
                 WrongFormatError);
}

TEST(GridRenderer, OneCellFillsTheWholeBitmap) {
    GridShow show = test::NumberedGridShow(1, 1, 1, 10, 10);
    auto doc = Loaded(show);
    doc->RenderGridFrame(0);
    ASSERT_EQ(doc->FrameBitmap.size(), QSize(10, 10));
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x)
            ASSERT_EQ(Px(doc->FrameBitmap, x, y), ToArgb(test::NumberedCell(0, 0, 0)));
}

TEST(GridRenderer, CellsSitOnTheLatticeWithBlackGapsAndNoBorder) {
    // 2 rows, 3 columns of 4 × 2 cells: 14 × 5, black columns 4 and 9, black row 2.
    auto doc = Loaded(test::NumberedGridShow(2, 2, 3, 4, 2));
    doc->RenderGridFrame(1);
    // Gaps lie only between cells, so a side is (cell + 1) * count - 1: (4 + 1) * 3 - 1 = 14 wide
    // and (2 + 1) * 2 - 1 = 5 high.
    ASSERT_EQ(doc->FrameBitmap.size(), QSize(14, 5));
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 14; ++x) {
            const bool gap = x == 4 || x == 9 || y == 2;
            // Dividing by the cell size plus its gap gives the cell: pixel (7, 4) is column 7 / 5
            // = 1 and row 4 / 3 = 1.
            const QRgb want = gap ? 0xFF000000u : ToArgb(test::NumberedCell(1, y / 3, x / 5));
            ASSERT_EQ(Px(doc->FrameBitmap, x, y), want) << x << "," << y;
        }
}

// Each shape is checked pixel by pixel against a plain calculation, which finds a fill that runs
// into the gap, the next cell or the next line. The odd widths and column counts are there for
// fills that write several pixels at a time.
TEST(GridRenderer, EveryPixelOfManyLatticeShapes) {
    // Narrow cells and short rows are where a fast span fill would spill past a cell or a line.
    for (int cw : {1, 2, 3, 4, 5, 8})
        for (int ch : {1, 2, 3})
            for (int cols : {1, 2, 3, 4, 5, 9})
                for (int rows : {1, 2, 3}) {
                    auto doc = Loaded(test::NumberedGridShow(1, rows, cols, cw, ch));
                    doc->RenderGridFrame(0);
                    const QImage& img = doc->FrameBitmap;
                    ASSERT_EQ(img.size(), QSize((cw + 1) * cols - 1, (ch + 1) * rows - 1));
                    for (int y = 0; y < img.height(); ++y)
                        for (int x = 0; x < img.width(); ++x) {
                            // The last position of each step is the gap: with cells 2 wide, x = 0
                            // and 1 are cell and x = 2 is gap. The last column has none, because
                            // the image ends one pixel earlier.
                            const bool gap = x % (cw + 1) == cw || y % (ch + 1) == ch;
                            const QRgb want =
                                gap ? 0xFF000000u
                                    : ToArgb(test::NumberedCell(0, y / (ch + 1), x / (cw + 1)));
                            ASSERT_EQ(Px(img, x, y), want)
                                << cw << "x" << ch << " cells, " << rows << "x" << cols << " at "
                                << x << "," << y;
                        }
                }
}

TEST(GridRenderer, FramesOutsideTheShowLeaveTheBitmapUntouched) {
    auto doc = Loaded(test::NumberedGridShow(2, 2, 2, 3, 3));
    // Must come after Loaded, which prepares the bitmap, and uses a colour that is not the black
    // of the gaps.
    doc->FrameBitmap.fill(0xFF123456);
    for (int frame : {-1, -100, 2, 1000}) {
        doc->RenderGridFrame(frame);
        EXPECT_EQ(Px(doc->FrameBitmap, 0, 0), 0xFF123456u) << frame;
        // With 3 x 3 cells, pixel (3, 3) is where the two gaps cross, so this also catches a
        // renderer that clears the background before it checks the frame number.
        EXPECT_EQ(Px(doc->FrameBitmap, 3, 3), 0xFF123456u) << frame;
    }
    doc->RenderGridFrame(0);
    EXPECT_EQ(Px(doc->FrameBitmap, 3, 3), 0xFF000000u) << "an in-range frame clears the gaps";
}

TEST(GridRenderer, DegenerateGrids) {
    auto zero_width = Loaded(test::NumberedGridShow(1, 2, 3, 0, 4));
    zero_width->RenderGridFrame(0);
    // Three columns of width 0 still have two gaps between them: (0 + 1) * 3 - 1 = 2 wide and (4 +
    // 1) * 2 - 1 = 9 high. Every pixel is gap, so all are black.
    ASSERT_EQ(zero_width->FrameBitmap.size(), QSize(2, 9));
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 2; ++x) EXPECT_EQ(Px(zero_width->FrameBitmap, x, y), 0xFF000000u);

    // Rows without columns load here because there are 0 frames; the malformed-file table has the
    // same kind of grid with one frame, and that is refused. The bitmap stays null, and drawing
    // must cope with it.
    auto no_columns = Loaded(test::NumberedGridShow(0, 3, 0, 4, 4));
    EXPECT_TRUE(no_columns->FrameBitmap.isNull());
    EXPECT_EQ(no_columns->GridFrameSize(), QSize(0, 0));
    no_columns->RenderGridFrame(0);  // nothing to draw, nothing to crash on
}

}  // namespace
}  // namespace np
