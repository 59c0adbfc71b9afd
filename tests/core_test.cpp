/*
 * Checks the building blocks for numbers, bytes and files at their limits: checked integer
 * arithmetic, rounding, the byte reader and writer, colour packing, the piece workers, file
 * replacement and whole-file reads. Expected values come from hand-worked edges or from a second
 * route to the same answer, such as nearbyint for rounding or a plain reader for one fed by a
 * source. The file tests work in a temporary folder and count its entries, so a leftover helper
 * file shows as well as wrong content. Those that need a special disk skip themselves when it
 * cannot be mounted.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/byte_reader.h"
#include "core/byte_writer.h"
#include "core/checked.h"
#include "core/color.h"
#include "core/errors.h"
#include "core/file_io.h"
#include "core/piece_workers.h"
#include "core/replacing_file.h"
#include "support/avi_test_reader.h"
#include "support/small_disk.h"

namespace np {
namespace {

constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
// Lies one further from zero than kMax, which is why negating it has no 32-bit result.
constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();

TEST(CheckedArithmetic, OverflowRaisesIntegerOverflow) {
    EXPECT_EQ(CheckedAdd(kMax - 1, 1), kMax);
    EXPECT_EQ(CheckedSub(kMin + 1, 1), kMin);
    // 46340 is the largest number whose square fits: 46341 squared is 2147488281, past 2147483647.
    // The failing product below, 65536 * 32768, is exactly 2^31, the first value that no longer
    // fits.
    EXPECT_EQ(CheckedMul(46340, 46340), 2147395600);
    EXPECT_THROW(CheckedAdd(kMax, 1), IntegerOverflowError);
    EXPECT_THROW(CheckedSub(kMin, 1), IntegerOverflowError);
    EXPECT_THROW(CheckedMul(65536, 32768), IntegerOverflowError);
    EXPECT_THROW(CheckedNeg(kMin), IntegerOverflowError);
    try {
        CheckedAdd(kMax, kMax);
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(), "Integer overflow");
    }
}

TEST(RoundHalfEven, TiesGoToEven) {
    struct Case {
        double in;
        std::int32_t out;
    };
    // Ties go to the even neighbour on both sides of zero: 2.5 gives 2, 3.5 gives 4 and -2.5 gives
    // -2. 2147483647.4 lies above the largest integer but still rounds down into range, so the
    // range has to be judged after rounding.
    const Case cases[] = {{0.5, 0},
                          {1.5, 2},
                          {2.5, 2},
                          {3.5, 4},
                          {-0.5, 0},
                          {-1.5, -2},
                          {-2.5, -2},
                          {2.4999, 2},
                          {2.5001, 3},
                          {-7.6, -8},
                          {2147483647.4, kMax},
                          {-2147483648.0, kMin}};
    for (const Case& c : cases) EXPECT_EQ(RoundHalfEven(c.in), c.out) << c.in;
}

// Compares RoundHalfEven with std::nearbyint, which rounds ties to even in the default rounding
// mode. Where the rounded value does not fit 32 bits, RangeError is expected instead of a number.
TEST(RoundHalfEven, AgreesWithNearbyintEverywhereInRange) {
    // 0.49999999999999994 is the largest double below one half. Adding 0.5 to it rounds up to 1.0,
    // so rounding by "add a half and cut" would give 1 where 0 is right. 4503599627370495.5 sits
    // just below 2^52, where doubles stop having fractions.
    std::vector<double> values = {0.0,
                                  -0.0,
                                  1e-300,
                                  -1e-300,
                                  0.49999999999999994,
                                  -0.49999999999999994,
                                  4503599627370495.5,
                                  2147483647.5 - 1e-6};
    for (int k = -3000; k <= 3000; ++k) {
        // Each tie is joined by the nearest double on either side, where the result must switch
        // from the even rule to plain nearest.
        values.push_back(k + 0.5);
        values.push_back(std::nextafter(k + 0.5, INFINITY));
        values.push_back(std::nextafter(k + 0.5, -INFINITY));
    }
    // The two ends behave differently at the half. 2147483647.5 goes to the even 2147483648 and is
    // out of range, while -2147483648.5 goes to the even -2147483648 and still fits.
    for (double edge : {2147483647.0, -2147483648.0}) {
        for (double d : {-0.5, -0.25, 0.0, 0.25, 0.5}) {
            values.push_back(edge + d);
            values.push_back(std::nextafter(edge + d, INFINITY));
            values.push_back(std::nextafter(edge + d, -INFINITY));
        }
    }
    // The seed is fixed, so a failing value comes back on the next run.
    std::uint64_t state = 88172645463325252u;  // xorshift: doubles of every magnitude
    for (int i = 0; i < 200000; ++i) {
        state ^= state << 13, state ^= state >> 7, state ^= state << 17;
        // The shift leaves a signed 53-bit number, which a double holds exactly. Exponents run
        // from -60 to -21, so sizes reach at most 2^52 * 2^-21 = 2^31, right up to the edge of the
        // range.
        values.push_back(std::ldexp(double(std::int64_t(state) >> 11), int(state % 40) - 60));
    }
    for (double v : values) {
        const double expected = std::nearbyint(v);
        // Tested before the cast below, because converting a double that does not fit into an
        // int32 is undefined behaviour.
        if (expected < -2147483648.0 || expected > 2147483647.0) {
            EXPECT_THROW(RoundHalfEven(v), RangeError) << v;
        } else {
            // Hex float output shows the exact value, where decimal output could hide the last
            // bits.
            ASSERT_EQ(RoundHalfEven(v), std::int32_t(expected)) << std::hexfloat << v;
        }
    }
}

TEST(RoundHalfEven, OutOfRangeAndNotFiniteAreTheSystemsErrors) {
    EXPECT_THROW(RoundHalfEven(2147483647.5), RangeError);
    EXPECT_THROW(RoundHalfEven(-2147483649.0), RangeError);
    // NaN and infinity are not numbers that are too large, and they have an error type of their
    // own.
    EXPECT_THROW(RoundHalfEven(std::nan("")), InvalidFloatError);
    EXPECT_THROW(RoundHalfEven(INFINITY), InvalidFloatError);
    EXPECT_STREQ(RangeError().what(), "Range check error");
    EXPECT_STREQ(InvalidFloatError().what(), "Invalid floating point operation");
    EXPECT_STREQ(OutOfMemoryError().what(), "Out of memory");
    EXPECT_EQ(RangeChecked(std::int64_t(kMax)), kMax);
    EXPECT_THROW(RangeChecked(std::int64_t(kMax) + 1), RangeError);
}

TEST(ByteReader, ReadsLittleEndianAndStopsAtTheEnd) {
    // The first four bytes read low byte first as 0x04030201, then FE FF is 0xFFFE, or -2 when
    // signed. That leaves one byte, too few for the U16 asked for next.
    const std::uint8_t bytes[] = {0x01, 0x02, 0x03, 0x04, 0xFE, 0xFF, 0x80};
    ByteReader r(bytes);
    EXPECT_EQ(r.ReadU32(), 0x04030201u);
    EXPECT_EQ(r.ReadI16(), -2);
    EXPECT_EQ(r.remaining(), 1u);
    try {
        r.ReadU16("point count");
        FAIL() << "read past the end";
    } catch (const TruncatedDataError& e) {
        EXPECT_EQ(e.offset(), 6);
        EXPECT_NE(std::string(e.what()).find("point count"), std::string::npos);
    }
    // Because the failed two-byte read did not move the position, the single byte 0x80 can still
    // be read, as -128.
    EXPECT_EQ(r.position(), 6u) << "a failed read consumes nothing";
    EXPECT_EQ(r.ReadI8(), -128);
    EXPECT_TRUE(r.at_end());
    EXPECT_THROW(r.Skip(1), TruncatedDataError);
    // A count of 2^40 does not fit 32 bits; cut down to them it would be 0 and would pass even at
    // the end of the data.
    EXPECT_THROW(r.Require(std::uint64_t(1) << 40, "huge count"), TruncatedDataError);
}

// Hands out its bytes a few more at each call, as a body being inflated elsewhere does.
class TrickleSource final : public ByteSource {
  public:
    TrickleSource(std::span<const std::uint8_t> bytes, std::size_t step)
        : bytes_(bytes), step_(step) {}
    // Grows the ready part by whole steps until it covers `size` or the data ends, then returns it
    // from the first byte on. With a step of 3, asking for 4 bytes gives 6. Asking for 11 of 10
    // bytes gives 10, and that short answer is how a reader learns that the end has come. Earlier
    // spans stay good, since they all view the same storage.
    std::span<const std::uint8_t> WaitFor(std::size_t size) override {
        ++calls;
        while (ready_ < size && ready_ < bytes_.size())
            ready_ = std::min(bytes_.size(), ready_ + step_);
        return bytes_.first(ready_);
    }
    int calls = 0;

  private:
    std::span<const std::uint8_t> bytes_;
    std::size_t step_;
    std::size_t ready_ = 0;
};

TEST(ByteReader, OverASourceReadsAsOverAllOfItsBytes) {
    std::vector<std::uint8_t> bytes(64);
    // Multiplying by an odd number keeps these 64 byte values distinct, so a read from a wrong
    // offset gives a wrong value.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = std::uint8_t(i * 37 + 1);
    // Reads of every width straddle the point the source has reached.
    auto read_all = [](ByteReader& r) {
        std::vector<std::uint64_t> values;
        values.push_back(r.ReadU8());
        values.push_back(r.ReadU16());
        values.push_back(r.ReadU32());
        values.push_back(std::bit_cast<std::uint64_t>(r.ReadF64()));
        r.Skip(5);
        r.Require(20, "tail");
        const auto span = r.ReadBytes(20);
        values.insert(values.end(), span.begin(), span.end());
        values.push_back(r.position());
        return values;
    };
    ByteReader plain(bytes);
    const auto expected = read_all(plain);
    // A step of 1 makes the source stop inside each wider read; 64 delivers everything at once,
    // like the plain reader.
    for (std::size_t step : {1, 3, 7, 64}) {
        SCOPED_TRACE(step);
        TrickleSource source(bytes, step);
        ByteReader r(source);
        EXPECT_EQ(read_all(r), expected);
        EXPECT_FALSE(r.at_end());
    }
}

TEST(ByteReader, OverASourceFailsAtTheEndLikeAPlainReader) {
    const std::vector<std::uint8_t> bytes(10, 0xAB);
    struct Case {
        const char* name;
        void (*read)(ByteReader&);
    };
    const Case cases[] = {
        {"read across the end",
         [](ByteReader& r) {
             r.Skip(8);
             r.ReadU32("point count");
         }},
        {"huge count", [](ByteReader& r) { r.Require(std::uint64_t(1) << 40, "huge count"); }},
        {"skip past the end", [](ByteReader& r) { r.Skip(11, "reserved"); }},
        {"seek past the end", [](ByteReader& r) { r.Seek(11, "tail"); }},
    };
    // Each case runs first on a plain reader to obtain the error text, then on a source. Both must
    // fail with the same message, so a caller cannot tell from an error how the bytes arrived.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string plain_error;
        try {
            ByteReader plain(bytes);
            c.read(plain);
        } catch (const TruncatedDataError& e) {
            plain_error = e.what();
        }
        // Without this, a case that does not fail on the plain reader would leave nothing to
        // compare with.
        ASSERT_FALSE(plain_error.empty());
        TrickleSource source(bytes, 3);
        ByteReader r(source);
        try {
            c.read(r);
            ADD_FAILURE() << "read past the end";
        } catch (const TruncatedDataError& e) {
            EXPECT_EQ(e.what(), plain_error);
        }
    }
    TrickleSource source(bytes, 4);
    ByteReader r(source);
    // Going exactly to the end is allowed and only passing it fails. The source gets there in
    // steps of 4, 8 and 10 bytes.
    r.Skip(10);
    EXPECT_TRUE(r.at_end());
}

TEST(ByteWriter, RoundTripsThroughTheReader) {
    ByteWriter w;
    w.WriteU8(0xAB);
    w.WriteI16(-3);
    w.WriteI32(kMin);
    w.WriteU32(0xDEADBEEF);
    w.WriteF64(-1.25);
    w.WriteZeros(2);
    // Offset 3 is where the I32 begins, after one U8 and one I16. The patch overwrites kMin in
    // place, so the fields after it stay where they were; the reader below expects 77 there.
    w.PatchI32(3, 77);
    ByteReader r(w.bytes());
    EXPECT_EQ(r.ReadU8(), 0xAB);
    EXPECT_EQ(r.ReadI16(), -3);
    EXPECT_EQ(r.ReadI32(), 77);
    EXPECT_EQ(r.ReadU32(), 0xDEADBEEFu);
    EXPECT_EQ(r.ReadF64(), -1.25);
    EXPECT_EQ(r.ReadU16(), 0);
    EXPECT_TRUE(r.at_end());
}

TEST(Color, ChannelsAndQtPixelsAgree) {
    // A TColor keeps red in the lowest byte and blue in the third, the reverse of a Qt ARGB pixel.
    // So MakeColor(32, 64, 128) is 0x00804020, while ToArgb turns (1, 2, 3) into 0xFF010203 with
    // the alpha filled in.
    const TColor blue = 0x00FF0000;  // cell bytes 00 00 FF 00
    EXPECT_EQ(BlueOf(blue), 0xFF);
    EXPECT_EQ(RedOf(blue), 0);
    EXPECT_EQ(MakeColor(32, 64, 128), 0x00804020u);
    EXPECT_EQ(ToArgb(MakeColor(1, 2, 3)), 0xFF010203u);
    EXPECT_EQ(FromArgb(0xFF010203u), MakeColor(1, 2, 3));
}

// Gives an empty string for a file that cannot be opened, so absence has to be checked through
// std::filesystem.
std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void Spill(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// Counts a short write as a failure. The ASSERT leaves only this helper, and the calling test goes
// on.
void WriteAll(int fd, const std::string& text) {
    ASSERT_EQ(::write(fd, text.data(), text.size()), ssize_t(text.size()));
}

// Counts hidden names and folders too, but not "." and "..", so a leftover temporary file raises
// the number.
std::size_t EntriesIn(const std::string& folder) {
    return std::size_t(std::distance(std::filesystem::directory_iterator(folder), {}));
}

// Kept threads run every piece of every round once, each round after the last has finished,
// and a piece that fails fails the round only once all its pieces are done.
TEST(PieceWorkers, EveryRoundRunsEachPieceOnceAndRaisesAfterAllFinished) {
    constexpr std::size_t kPieces = 4;
    TPieceWorkers workers(kPieces);
    // A plain vector without locks works because each piece touches only its own slot and Run
    // returns only when the round is over. Rounds that overlapped would break the count checked
    // inside.
    std::vector<int> runs(kPieces, 0);
    std::vector<std::thread::id> on(kPieces);
    for (int round = 1; round <= 200; ++round) {
        workers.Run([&](std::size_t i) {
            EXPECT_EQ(runs[i], round - 1) << "piece " << i;
            ++runs[i];
            on[i] = std::this_thread::get_id();
        });
    }
    EXPECT_EQ(runs, std::vector<int>(kPieces, 200));
    EXPECT_EQ(on[0], std::this_thread::get_id()) << "piece 0 runs on the caller";
    // Four different ids mean that no thread took two pieces in the last round.
    EXPECT_EQ(std::set<std::thread::id>(on.begin(), on.end()).size(), kPieces);

    // Piece 0 fails on the caller's thread and piece 3 on one of the kept threads, two different
    // ways for the exception to travel. The other pieces sleep first, so a Run that raised at once
    // would be caught with fewer than three finished.
    for (std::size_t failing : {std::size_t(0), std::size_t(3)}) {
        std::atomic<int> finished{0};
        EXPECT_THROW(workers.Run([&](std::size_t i) {
            if (i == failing) throw std::runtime_error("piece failed");
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            ++finished;
        }),
                     std::runtime_error);
        EXPECT_EQ(finished.load(), int(kPieces) - 1) << "the other pieces finished first";
    }
    std::atomic<int> after{0};
    workers.Run([&](std::size_t) { ++after; });
    EXPECT_EQ(after.load(), int(kPieces)) << "a failed round leaves the next ones whole";
}

TEST(ReplacingFile, TargetChangesOnlyOnCommitAndKeepsItsPermissions) {
    testing::TempDir dir;
    const std::string target = dir.File("out.avi");
    Spill(target, "old");
    ::chmod(target.c_str(), 0640);
    {
        TReplacingFile file(target);
        // The new bytes are prepared in the folder of the target, so that they can take its place
        // within one file system.
        EXPECT_EQ(file.folder(), dir.path());
        WriteAll(file.fd(), "new bytes");
        EXPECT_EQ(EntriesIn(dir.path()), 1u);  // written unnamed
        EXPECT_EQ(Slurp(target), "old");       // a reader meanwhile sees the whole old file
        file.Commit();
        EXPECT_TRUE(file.committed());
    }
    EXPECT_EQ(Slurp(target), "new bytes");
    struct stat st;
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    // The new file takes over mode 0640 from the one it replaces, whatever the umask would give.
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_EQ(EntriesIn(dir.path()), 1u);
}

TEST(ReplacingFile, AbandonedWriteLeavesTargetAndNoTemporaryFile) {
    testing::TempDir dir;
    const std::string target = dir.File("out.avi");
    Spill(target, "old");
    {
        // Leaving the block without Commit destroys the writer, which must drop the half-written
        // bytes. Discard, used below, does the same early, and a later Commit then has to fail
        // instead of creating the file.
        TReplacingFile file(target);
        WriteAll(file.fd(), "half");
    }
    EXPECT_EQ(Slurp(target), "old");
    TReplacingFile discarded(dir.File("new.avi"));
    discarded.Discard();
    EXPECT_EQ(EntriesIn(dir.path()), 1u);
    EXPECT_THROW(discarded.Commit(), FileError);
    EXPECT_FALSE(std::filesystem::exists(dir.File("new.avi")));
}

TEST(ReplacingFile, AWriterKilledMidWayLeavesTheTargetAndNothingBeside) {
    for (const bool old_target : {false, true}) {
        SCOPED_TRACE(old_target ? "replacing a file" : "a new file");
        testing::TempDir dir;
        const std::string target = dir.File("out.avi");
        if (old_target) Spill(target, "old");
        // SIGKILL cannot be caught, so a whole process is needed to show what is left when no
        // destructor runs. The child ends at the raise and does not return into the test runner.
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            TReplacingFile file(target);
            const std::string half(1 << 20, 'h');
            (void)!::write(file.fd(), half.data(), half.size());
            ::raise(SIGKILL);  // no destructor, no clean-up
            ::_exit(1);
        }
        int raw = 0;
        // Waiting first makes sure that the child is gone, and its descriptors closed, before the
        // folder is looked at.
        ASSERT_EQ(::waitpid(child, &raw, 0), child);
        ASSERT_TRUE(WIFSIGNALED(raw));
        EXPECT_EQ(EntriesIn(dir.path()), old_target ? 1u : 0u);
        if (old_target) EXPECT_EQ(Slurp(target), "old");
    }
}

TEST(ReplacingFile, WhereFilesCannotBeUnnamedAHiddenNameStandsIn) {
    testing::FuseDisk disk;
    if (!disk.mounted()) GTEST_SKIP() << "cannot mount a FUSE disk here (needs root and fuse2fs)";
    const std::string target = disk.File("out.avi");
    Spill(target, "old");
    {
        TReplacingFile file(target);
        const std::string hidden = std::filesystem::path(file.write_path()).filename().string();
        EXPECT_EQ(hidden.rfind(".out.avi.", 0), 0u) << hidden;
        EXPECT_TRUE(std::filesystem::exists(disk.File(hidden)));
        WriteAll(file.fd(), "new");
        EXPECT_EQ(Slurp(target), "old");
        file.Commit();
    }
    EXPECT_EQ(Slurp(target), "new");
    {
        TReplacingFile abandoned(disk.File("gone.avi"));
        WriteAll(abandoned.fd(), "half");
    }
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(disk.path()))
        names.push_back(entry.path().filename().string());
    // lost+found comes with the file system. No other name beside the target means that the commit
    // and the abandoned write both removed their hidden files.
    EXPECT_EQ(names, (std::vector<std::string>{"lost+found", "out.avi"})) << names.size();
}

TEST(ReplacingFile, AReadOnlyFolderIsNamedAsSuch) {
    testing::ReadOnlyDisk disk;
    if (!disk.mounted())
        GTEST_SKIP() << "cannot mount a tmpfs here (needs root): " << std::strerror(errno);
    const std::string target = disk.File("out.avi");
    try {
        // The error comes from the constructor, before a byte is written, and carries the folder,
        // the target and the system's code separately, so a caller can react to the folder without
        // taking the message apart.
        TReplacingFile file(target);
        ADD_FAILURE() << "opened " << file.write_path();
    } catch (const ReadOnlyFolderError& e) {
        EXPECT_EQ(e.folder(), disk.path());
        EXPECT_EQ(e.path(), target);
        EXPECT_EQ(e.code(), EROFS);
        EXPECT_EQ(std::string(e.what()),
                  "Cannot write '" + target + "': the folder '" + disk.path() + "' is read-only.");
    }
}

TEST(ReplacingFile, TwoWritersOfOneTargetEachLeaveAWholeFile) {
    testing::TempDir dir;
    const std::string target = dir.File("out.avi");
    TReplacingFile first(target), second(target);
    // Each writer has its own file, so the last commit wins as a whole. The lengths, 1000 bytes
    // and 1, differ so that any mixing of the two would show.
    EXPECT_NE(first.write_path(), second.write_path());
    WriteAll(first.fd(), std::string(1000, 'a'));
    WriteAll(second.fd(), "b");
    second.Commit();
    EXPECT_EQ(Slurp(target), "b");
    first.Commit();
    EXPECT_EQ(Slurp(target), std::string(1000, 'a'));
}

TEST(ReplacingFile, LinkIsKeptAndTheFileItLeadsToIsReplaced) {
    testing::TempDir dir;
    std::filesystem::create_directory(dir.File("real"));
    const std::string real = dir.File("real/show.avi");
    Spill(real, "old");
    // The link text is relative and counts from the folder that holds the link. The writer has to
    // follow it, since putting the new file at the link's own path would destroy the link and
    // leave the real file old.
    std::filesystem::create_symlink("real/show.avi", dir.File("link.avi"));
    TReplacingFile file(dir.File("link.avi"));
    WriteAll(file.fd(), "new");
    file.Commit();
    EXPECT_TRUE(std::filesystem::is_symlink(dir.File("link.avi")));
    EXPECT_EQ(Slurp(real), "new");
}

TEST(ReplacingFile, FailuresNameThePathAndTheSystemsReason) {
    testing::TempDir dir;
    struct Case {
        std::string target;
        std::string reason;
    };
    const Case cases[] = {{dir.path(), "Is a directory"},
                          {dir.File("missing/out.avi"), "No such file or directory"}};
    for (const Case& c : cases) {
        try {
            TReplacingFile file(c.target);
            ADD_FAILURE() << c.target;
        } catch (const FileError& e) {
            // The verb tells the two failures apart: an existing folder cannot be written, while a
            // file in a missing folder cannot be created.
            EXPECT_EQ(std::string(e.what()),
                      "Cannot " + std::string(c.target == dir.path() ? "write" : "create") + " '" +
                          c.target + "': " + c.reason);
            EXPECT_NE(e.code(), 0);
        }
    }
}

TEST(ReplacingFile, DeviceIsWrittenDirectly) {
    TReplacingFile file("/dev/null");
    EXPECT_EQ(file.write_path(), "/dev/null");
    WriteAll(file.fd(), "gone");
    file.Commit();
    // Replacing /dev/null would turn the device into an ordinary file, so bytes for a device go
    // straight to it and the commit leaves it in place.
    EXPECT_TRUE(std::filesystem::is_character_file("/dev/null"));
}

TEST(ReplacingFile, SameFileSeesThroughLinks) {
    testing::TempDir dir;
    const std::string show = dir.File("show.pxg");
    Spill(show, "x");
    Spill(dir.File("other.pxg"), "x");
    std::filesystem::create_symlink(show, dir.File("soft.pxg"));
    // A hard link has a path of its own and is no link to follow, so comparing resolved paths
    // would miss it. The file other.pxg holds the same content and must still count as different,
    // and an absent file gives false instead of an error.
    std::filesystem::create_hard_link(show, dir.File("hard.pxg"));
    EXPECT_TRUE(IsSameFile(show, show));
    EXPECT_TRUE(IsSameFile(show, dir.File("soft.pxg")));
    EXPECT_TRUE(IsSameFile(dir.File("hard.pxg"), show));
    EXPECT_TRUE(IsSameFile(show, dir.path() + "/./show.pxg"));
    EXPECT_FALSE(IsSameFile(show, dir.File("other.pxg")));
    EXPECT_FALSE(IsSameFile(show, dir.File("absent.pxg")));
}

// Large files are read in slices on several threads: every byte must land where it was in the
// file, the head check must see the first bytes, and a file of any length reads whole.
TEST(ReadFileBytes, LargeAndSmallFilesReadWholeAndInOrder) {
    testing::TempDir dir;
    // The sizes cover an empty file, one shorter than the 18-byte head, and two large ones with a
    // few odd bytes over, so that the last slice is not a round size.
    for (const std::size_t size : {std::size_t(0), std::size_t(7), (std::size_t(33) << 20) + 3,
                                   (std::size_t(64) << 20) + 5}) {
        SCOPED_TRACE(size);
        std::vector<std::uint8_t> bytes(size);
        // Mixing in the higher bits of the offset keeps the pattern from repeating every 256
        // bytes: offset 0 holds 0, while offsets 256 and 65536 both hold 1. A slice put in the
        // wrong place would then show.
        for (std::size_t i = 0; i < size; ++i) bytes[i] = std::uint8_t(i ^ i >> 8 ^ i >> 16);
        const std::string path = dir.File("file.bin");
        WriteWholeFile(path, bytes);
        std::vector<std::uint8_t> head_seen;
        std::uint64_t size_seen = 0;
        const FileBytes read =
            ReadFileBytes(path, Msg::FileKindFile, 18,
                          [&](std::span<const std::uint8_t> head, std::uint64_t file_size) {
                              head_seen.assign(head.begin(), head.end());
                              size_seen = file_size;
                          });
        EXPECT_TRUE(std::equal(read.begin(), read.end(), bytes.begin(), bytes.end()));
        // For a file shorter than the 18 bytes asked for, the check gets what there is: 7 bytes or
        // none.
        EXPECT_EQ(head_seen, std::vector<std::uint8_t>(
                                 bytes.begin(), bytes.begin() + std::min<std::size_t>(18, size)));
        EXPECT_EQ(size_seen, size);
        // The short form, without a kind or a head check, must give the same bytes.
        EXPECT_TRUE(std::equal(read.begin(), read.end(), ReadFileBytes(path).begin()));
    }
}

}  // namespace
}  // namespace np
