/*
 * Gives access to any frame of an FSEQ file on disk, decoding compressed blocks ahead on a worker
 * thread while frames are read forward. Open reads the start of the file and checks the layout. A
 * frame request goes through ReadStored, which reads uncompressed frames straight from the file
 * and otherwise asks Block for the decoded block. Block and Work share the list of slots under one
 * mutex, and both release it while they decode. The caller's decoder, buffers and last frame
 * number have no lock, so frames must be requested from one thread at a time.
 */
#include "show/fseq_sequence.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <list>
#include <mutex>
#include <thread>
#include <vector>

#include "core/errors.h"
#include "core/file_io.h"

namespace np {

namespace {

// One block's frames, decoded or on their way.
struct BlockSlot {
    // Changes only under the mutex. The thread that moves a slot from Wanted to Decoding alone
    // decodes it and then sets Ready or Failed; after that its frames are no longer written.
    enum class State { Wanted, Decoding, Ready, Failed };
    std::size_t block = 0;
    State state = State::Wanted;
    // Not zeroed first: the decoder fills it, and a block that lies about its size touches
    // no more than it decodes.
    FileBytes frames;
    // Carries a failure over from the worker, to be rethrown in the caller when it asks for this
    // block.
    std::exception_ptr error;
};

}  // namespace

struct TFseqSequence::Impl {
    Impl(const std::string& path, const TFseqSequenceOptions& o)
        : file(path, Msg::FileKindFseq), options(o) {}
    ~Impl() {
        {
            // Set under the mutex, so the worker cannot miss it between testing its condition and
            // going to sleep. A block being decoded is finished first, and the join keeps the
            // members alive until then.
            std::lock_guard lock(mutex);
            stopping = true;
        }
        wake.notify_all();
        if (worker.joinable()) worker.join();
    }

    TFileReader file;
    TFseqSequenceOptions options;
    // Filled by Open before any worker exists and only read afterwards, so both threads use it
    // without the lock.
    TFseqInfo info;
    TFseqBlockDecoder decoder;  // the caller's
    std::vector<std::uint8_t> stored;
    std::vector<std::uint8_t> frame;  // a stored frame of a sparse file

    std::mutex mutex;
    std::condition_variable wake;  // the worker: a block is wanted, or stop
    std::condition_variable done;  // the caller: a block the worker had is decoded
    std::list<std::shared_ptr<BlockSlot>> slots;
    std::thread worker;
    bool stopping = false;
    // Starts at -1 so that the first request, whatever its frame, counts as forward reading.
    std::int64_t last_frame = -1;

    std::uint64_t BlockBytes(std::size_t block) const {
        return std::uint64_t(info.channels) * info.blocks[block].frame_count;
    }

    // Reads a block's stored bytes and refuses it when they cannot hold its frames.
    void ReadCheckedBlock(std::size_t block, std::vector<std::uint8_t>& in) const {
        const TFseqBlock& b = info.blocks[block];
        in.resize(b.length);
        file.ReadAt(b.offset, in, "FSEQ block");
        TFseqBlockDecoder::CheckCanHoldFrames(info, block, in);
    }

    // Reads and inflates one block; runs on either thread, each with its own buffers.
    void DecodeBlock(std::size_t block, TFseqBlockDecoder& with, std::vector<std::uint8_t>& in,
                     FileBytes& out) const {
        ReadCheckedBlock(block, in);
        const std::uint64_t bytes = BlockBytes(block);
        // Checked before the output is sized, so a block over the limit costs no memory for its
        // frames.
        if (bytes > options.max_block_bytes) {
            const TFseqBlock& b = info.blocks[block];
            throw CorruptDataError(Msg::FseqBlockTooLarge,
                                   {std::to_string(b.index_entry + 1), std::to_string(b.offset),
                                    std::to_string(bytes)});
        }
        out.resize(std::size_t(bytes));
        with.Decode(info, block, in, out);
    }

    void Work() {
        TFseqBlockDecoder decoder_here;
        std::vector<std::uint8_t> in;
        std::unique_lock lock(mutex);
        for (;;) {
            wake.wait(lock, [&] {
                return stopping || std::any_of(slots.begin(), slots.end(), [](const auto& s) {
                           return s->state == BlockSlot::State::Wanted;
                       });
            });
            if (stopping) return;
            // A pointer of its own keeps the slot alive if the caller drops it from the list while
            // the lock is released; the result is then simply thrown away.
            std::shared_ptr<BlockSlot> slot;
            for (const auto& s : slots)
                if (s->state == BlockSlot::State::Wanted) {
                    slot = s;
                    break;
                }
            slot->state = BlockSlot::State::Decoding;
            lock.unlock();
            FileBytes out;
            std::exception_ptr error;
            // An exception that left the thread function would end the program, so it is stored in
            // the slot instead.
            try {
                DecodeBlock(slot->block, decoder_here, in, out);
            } catch (...) {
                error = std::current_exception();
            }
            // Between blocks, hold no more than the one being read from.
            in.clear();
            in.shrink_to_fit();
            lock.lock();
            slot->frames = std::move(out);
            slot->error = error;
            slot->state = error ? BlockSlot::State::Failed : BlockSlot::State::Ready;
            done.notify_all();
        }
    }

    // The slot of `block`, decoded; keeps it and the next ones wanted, drops the others.
    std::shared_ptr<BlockSlot> Block(std::size_t block, bool forward) {
        std::unique_lock lock(mutex);
        auto found = std::find_if(slots.begin(), slots.end(),
                                  [&](const auto& s) { return s->block == block; });
        std::shared_ptr<BlockSlot> slot;
        // A block still waiting for the worker is taken over by the caller. Marking it Decoding
        // before the lock is released keeps the worker from starting it as well.
        if (found == slots.end() || (*found)->state == BlockSlot::State::Wanted) {
            if (found == slots.end()) {
                slot = std::make_shared<BlockSlot>();
                slot->block = block;
                slots.push_back(slot);
            } else {
                slot = *found;
            }
            // Not started: decoded here at once, as a seek wants.
            slot->state = BlockSlot::State::Decoding;
            lock.unlock();
            FileBytes out;
            std::exception_ptr error;
            try {
                DecodeBlock(block, decoder, stored, out);
            } catch (...) {
                error = std::current_exception();
            }
            lock.lock();
            slot->frames = std::move(out);
            slot->error = error;
            slot->state = error ? BlockSlot::State::Failed : BlockSlot::State::Ready;
        } else {
            slot = *found;
            // Returns at once for a block that is Ready or Failed; otherwise the worker has it,
            // and waiting avoids decoding it twice.
            done.wait(lock, [&] { return slot->state != BlockSlot::State::Decoding; });
        }

        const std::size_t ahead = forward ? options.read_ahead : 0;
        // With 10 blocks and a read-ahead of 2, block 3 keeps 3 to 5 and block 9 only itself.
        // After a step backward nothing is read ahead. The frame request came from a block, so
        // size() is at least 1.
        const std::size_t last = std::min(block + ahead, info.blocks.size() - 1);
        slots.remove_if([&](const auto& s) { return s->block < block || s->block > last; });
        bool wanted = false;
        for (std::size_t b = block + 1; b <= last; ++b) {
            if (std::any_of(slots.begin(), slots.end(),
                            [&](const auto& s) { return s->block == b; }))
                continue;
            auto next = std::make_shared<BlockSlot>();
            next->block = b;
            slots.push_back(next);
            wanted = true;
        }
        if (wanted) {
            // Started at the first read-ahead, so uncompressed files and a read-ahead of 0 need no
            // thread. The new thread waits for the mutex this method still holds.
            if (!worker.joinable()) worker = std::thread([this] { Work(); });
            wake.notify_one();
        }
        if (slot->state == BlockSlot::State::Failed) {
            const std::exception_ptr error = slot->error;
            // Dropped from the list so that a later request decodes the block anew instead of
            // meeting the stored error.
            slots.remove(slot);
            std::rethrow_exception(error);
        }
        return slot;
    }

    void ReadStored(std::uint32_t f, std::span<std::uint8_t> out) {
        if (f >= info.frame_count) throw ListIndexError(f);
        if (out.size() != info.channels)
            throw RangeError("FSEQ frame size", std::int64_t(out.size()));
        // The same frame again counts as forward, and so does a jump ahead; only a smaller number
        // turns read-ahead off for this request.
        const bool forward = f >= last_frame;
        last_frame = f;
        if (info.compression == TFseqCompression::None) {
            file.ReadAt(info.data_offset + std::uint64_t(f) * info.channels, out, "FSEQ frame");
            return;
        }
        const std::size_t block = info.BlockOf(f);
        const std::shared_ptr<BlockSlot> slot = Block(block, forward);
        // The frame's place within its block: frame 12 of a block starting at frame 10, with 100
        // channels, lies at byte 200. The slot is Ready and held by this pointer, so it is read
        // without the lock.
        const std::uint64_t at = std::uint64_t(f - info.blocks[block].first_frame) * info.channels;
        std::memcpy(out.data(), slot->frames.data() + at, out.size());
    }
};

TFseqSequence::TFseqSequence(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
TFseqSequence::~TFseqSequence() = default;

std::unique_ptr<TFseqSequence> TFseqSequence::Open(const std::string& path,
                                                   const TFseqSequenceOptions& options) {
    auto impl = std::make_unique<Impl>(path, options);
    std::vector<std::uint8_t> head(
        std::size_t(std::min<std::uint64_t>(kFseqMaxHeadSize, impl->file.size())));
    // Cut to the bytes actually read, so the layout reader does not take the unfilled rest for
    // file content.
    head.resize(impl->file.ReadUpTo(0, head));
    impl->info = ReadFseqLayout(head, impl->file.size());
    return std::unique_ptr<TFseqSequence>(new TFseqSequence(std::move(impl)));
}

const TFseqInfo& TFseqSequence::Info() const {
    return impl_->info;
}

std::uint32_t TFseqSequence::FrameCount() const {
    return impl_->info.frame_count;
}

std::uint32_t TFseqSequence::StepMs() const {
    return impl_->info.step_ms;
}

std::uint32_t TFseqSequence::ChannelSpace() const {
    return impl_->info.ChannelSpace();
}

std::string TFseqSequence::MediaName() const {
    const TFseqVariableHeader* media = impl_->info.VariableHeader("mf");
    return media ? media->Text() : std::string();
}

void TFseqSequence::ReadStoredFrame(std::uint32_t frame, std::span<std::uint8_t> out) {
    impl_->ReadStored(frame, out);
}

void TFseqSequence::ReadFrame(std::uint32_t frame, std::span<std::uint8_t> out) {
    const TFseqInfo& info = impl_->info;
    if (out.size() != info.ChannelSpace())
        throw RangeError("FSEQ channel space", std::int64_t(out.size()));
    // Without ranges the stored frame already is the channel space, so it is read straight into
    // the caller's buffer.
    if (info.ranges.empty()) {
        impl_->ReadStored(frame, out);
        return;
    }
    std::vector<std::uint8_t>& stored = impl_->frame;
    stored.resize(info.channels);
    impl_->ReadStored(frame, stored);
    // Channels that no range covers must read as 0, not as what the buffer held before.
    std::fill(out.begin(), out.end(), 0);
    std::size_t from = 0;
    // Ranges (0, 2) and (5, 3) spread the stored bytes a b c d e to a b 0 0 0 c d e. Where ranges
    // overlap, the later one wins. The layout check made the counts add up to the stored frame's
    // size.
    for (const TFseqRange& range : info.ranges) {
        std::memcpy(out.data() + range.start, stored.data() + from, range.count);
        from += range.count;
    }
}

// Goes past the slots and decodes with the caller's decoder, so it must not run alongside a frame
// request. An uncompressed file has no blocks, so nothing is read and block_done is not called.
void TFseqSequence::CheckAllBlocks(const std::function<void(std::uint32_t frames)>& block_done) {
    Impl& impl = *impl_;
    std::vector<std::uint8_t> in;
    FileBytes out;
    // Every block is judged by what it can hold before any is inflated: a small file that
    // claims more frames than its blocks can produce is refused at once.
    for (std::size_t b = 0; b < impl.info.blocks.size(); ++b) impl.ReadCheckedBlock(b, in);
    for (std::size_t b = 0; b < impl.info.blocks.size(); ++b) {
        // Reads the block from the file again, as the first pass kept none of the bytes; holding
        // just one block at a time bounds the memory. The first bad block ends the check with its
        // exception.
        impl.DecodeBlock(b, impl.decoder, in, out);
        if (block_done) block_done(impl.info.blocks[b].frame_count);
    }
}

}  // namespace np
