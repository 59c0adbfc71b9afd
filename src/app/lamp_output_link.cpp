/*
 * Sends shown frames and test patterns to the lamps through one sender. Apply only takes the
 * outputs; the sender is opened at the first frame, when the size is known, and again when the
 * layout changes. open_cells_ and open_sequence_ record what it is open for, and at most one of
 * them is set. A running test holds back shown frames, and a failure holds them back until the
 * next Apply. A timer turns the sender's counters into the status text.
 */
#include "app/lamp_output_link.h"

#include <algorithm>

#include "core/error_wording.h"
#include "core/ui_text.h"
#include "output/installation_cid.h"
#include "output/outputs_config.h"
#include "show/fseq_sequence.h"
#include "show/show_document.h"

namespace np {
namespace {

// Why an output has no address yet, or an empty text when it has one or is still asking.
QString NoAddressText(const TOutputCounters& c, const std::string& host) {
    // A failed lookup carries its own reason, while an unanswered one can only name the host and
    // the time waited.
    if (c.lookup == TLookupState::Failed)
        return UiText(Msg::LampHostNotFound)
            .arg(QString::fromStdString(c.LookupError(Language::Chinese)));
    if (c.lookup == TLookupState::Unanswered)
        return UiText(Msg::LampHostUnanswered)
            .arg(QString::fromStdString(host))
            .arg(std::chrono::duration_cast<std::chrono::seconds>(kLookupTimeout).count());
    return {};
}

}  // namespace

TLampOutputLink::TLampOutputLink(QObject* parent) : QObject(parent) {
    refresh_.setInterval(500);
    connect(&refresh_, &QTimer::timeout, this, &TLampOutputLink::Refresh);
    // A coarse timer may be off by about 5 %, which would show as uneven steps in a moving
    // pattern.
    test_timer_.setTimerType(Qt::PreciseTimer);
    connect(&test_timer_, &QTimer::timeout, this, &TLampOutputLink::TestTick);
    SetStatus(UiText(Msg::LampOutputOff));
}

TLampOutputLink::~TLampOutputLink() {
    sender_.Close(true);
}

// Returns an empty text on success, otherwise the reason. Everything of the former choice is
// dropped first, including a test and an earlier failure, so applying the same choice again is a
// way to retry.
QString TLampOutputLink::Apply(const TLampOutputChoice& choice) {
    held_ = held_among_own_ = false;
    test_.reset();
    test_timer_.stop();
    choice_ = choice;
    sender_.Close(true);
    // No show has −1 cells, so the next frame is sure to open the outputs anew.
    open_cells_ = -1;
    open_sequence_ = nullptr;
    outputs_.clear();
    failure_.clear();
    refresh_.stop();
    if (!choice.enabled) {
        SetStatus(UiText(Msg::LampOutputOff));
        return {};
    }
    try {
        outputs_ = choice.Outputs();
    } catch (const std::exception& e) {
        failure_ = QString::fromStdString(e.what());
        SetStatus(UiText(Msg::LampOutputFailed).arg(failure_));
        return failure_;
    }
    // Looked up from now on by the sender's resolver, never on this thread.
    sender_.PrepareLookups(outputs_);
    QStringList names;
    for (const TOutputSettings& s : outputs_)
        names << QString::fromStdString(DescribeOutput(s, Language::Chinese));
    SetStatus(UiText(Msg::LampOutputNames).arg(names.join(UiText(Msg::LampNameSeparator))));
    // The rate is measured from here on; without the restart the first figure would be spread over
    // the time before Apply.
    frames_at_refresh_ = errors_at_refresh_ = 0;
    since_refresh_.start();
    refresh_.start();
    return {};
}

// Frames arriving during a test are dropped, not queued. Whoever ends the test must pass the
// current frame again if it should appear.
void TLampOutputLink::FrameShown(const TShowDocument& document, std::int32_t frame) {
    if (!choice_.enabled || !failure_.isEmpty() || test_ || frame < 0 ||
        frame >= document.FrameCount)
        return;
    // A sequence's channels go out as stored, not the cells its layout draws of them.
    if (TFseqSequence* sequence = document.ChannelShow()) {
        // Must come before ReadFrame: opening gives channels_ the size of this sequence.
        if (!OpenForSequence(*sequence)) return;
        try {
            sequence->ReadFrame(std::uint32_t(frame), channels_);
        } catch (const std::exception& e) {
            return Failed(e);
        }
        sender_.PostChannels(channels_);
        return;
    }
    const std::int32_t cells = document.RowCount * document.ColCount;
    if (!OpenForCells(cells)) return;
    const std::span<const TColor> shown = document.StoredCells(frame);
    // A frame whose cells do not match the size opened is left out, as the packets are laid out
    // for exactly that many.
    if (shown.size() == std::size_t(cells)) sender_.Post(shown);
}

// True means the sender is open for this many cells. The call costs nothing when the size is
// unchanged, so it can run for every frame.
bool TLampOutputLink::OpenForCells(std::int32_t cells) {
    if (cells == open_cells_) return true;
    // A show of another size: the packets are laid out again, once.
    try {
        sender_.Close(false);
        open_sequence_ = nullptr;
        sender_.Open(outputs_, cells, InstallationCidFor(outputs_));
        if (const std::string note = TakeInstallationCidNote(); !note.empty())
            qWarning("%s", note.c_str());
        // Set only once Open has succeeded. If it raises, Failed sets failure_, and no frame is
        // sent on the strength of the old value.
        open_cells_ = cells;
    } catch (const std::exception& e) {
        Failed(e);
        return false;
    }
    return true;
}

bool TLampOutputLink::OpenForSequence(TFseqSequence& sequence) {
    std::vector<TChannelRun> ranges;
    for (const TFseqRange& r : sequence.Info().ranges) ranges.push_back({r.start, r.count});
    // The address alone is not enough: a new sequence can lie where a deleted one was. Size and
    // ranges must agree too. The pointer is only compared, never followed.
    if (&sequence == open_sequence_ && channels_.size() == sequence.ChannelSpace() &&
        ranges == open_ranges_)
        return true;
    // The channels were put in the controllers' order when the sequence was made: an outputs
    // file's order and gamma are not applied again, one output's order and brightness are.
    std::vector<TOutputSettings> outputs = outputs_;
    // Map fields not named here, such as first_cell, return to their defaults. With a file, GRB at
    // 40 % thus becomes RGB at 100 %; a single output keeps GRB and 40 %.
    for (TOutputSettings& o : outputs)
        o.map = {.order = choice_.use_file ? TColorOrder::RGB : choice_.single.map.order,
                 .cell_count = o.map.cell_count,
                 .brightness = choice_.use_file ? 100 : choice_.single.map.brightness};
    try {
        sender_.Close(false);
        // Both marks are cleared before opening, so a failure part way leaves neither claiming an
        // open layout.
        open_cells_ = -1;
        open_sequence_ = nullptr;
        channels_.assign(sequence.ChannelSpace(), 0);
        sender_.OpenChannels(outputs, channels_.size(), ranges, InstallationCidFor(outputs));
        if (const std::string note = TakeInstallationCidNote(); !note.empty())
            qWarning("%s", note.c_str());
        open_sequence_ = &sequence;
        open_ranges_ = std::move(ranges);
    } catch (const std::exception& e) {
        Failed(e);
        return false;
    }
    return true;
}

// The text kept in failure_ is also the switch: while it is set, FrameShown, Stopped and StartTest
// send nothing.
void TLampOutputLink::Failed(const std::exception& e) {
    failure_ = QString::fromStdString(e.what());
    SetStatus(UiText(Msg::LampOutputFailed).arg(failure_));
}

void TLampOutputLink::Stopped() {
    if (choice_.enabled && failure_.isEmpty() && !test_) sender_.PostBlack();
}

QStringList TLampOutputLink::OutputNames() const {
    QStringList names;
    if (failure_.isEmpty())
        for (const TOutputSettings& s : outputs_)
            names << QString::fromStdString(DescribeOutput(s, Language::Chinese));
    return names;
}

// Returns an empty text when the test runs, otherwise the reason it does not.
QString TLampOutputLink::StartTest(const TTestPatternSettings& settings,
                                   std::optional<std::int32_t> only, std::int32_t open_cells) {
    if (held_) ReleaseHeldTest();
    if (!choice_.enabled || outputs_.empty()) return UiText(Msg::LampTestNeedsOutput);
    if (!failure_.isEmpty()) return failure_;
    std::optional<TTestPattern> pattern;
    try {
        // Built in a local first, so settings that are refused leave a pattern already running
        // untouched.
        pattern.emplace(PatternForOutputs(settings, outputs_, open_cells, only));
    } catch (const std::exception& e) {
        return QString::fromStdString(ErrorText(e, Language::Chinese));
    }
    // Mostly the show's own size: the outputs stay open as they are.
    if (!OpenForCells(pattern->FrameCells())) {
        test_.reset();
        test_timer_.stop();
        return failure_;
    }
    BeginTest(std::move(*pattern));
    return {};
}

void TLampOutputLink::BeginTest(TTestPattern pattern) {
    // Size and interval are taken before the pattern is moved from below.
    test_frame_.assign(std::size_t(pattern.FrameCells()), 0);
    const std::int32_t interval = pattern.settings().interval_ms;
    test_.emplace(std::move(pattern));
    test_clock_.start();
    // No step is −1, so the TestTick below sends the first frame at once instead of after one
    // interval.
    test_shown_ = -1;
    // Often enough for the steps and for sending a still pattern again each second.
    test_timer_.start(std::min(interval, 1000));
    TestTick();
}

// Lights one output in one of two ways. If it is among those open for the show, its cells are
// overlaid on the shown frame and nothing is reopened. Otherwise, as with a row just edited, the
// sender is closed and opened for that output alone. held_among_own_ records which way was taken,
// for TestTick and the release.
QString TLampOutputLink::HoldTest(const TOutputSettings& output, std::int32_t open_cells,
                                  std::span<const TColor> shown) {
    if (held_) ReleaseHeldTest();
    test_.reset();
    test_timer_.stop();
    const std::vector<TOutputSettings> outputs = {output};
    try {
        CheckOutputSettings(
            output, Error(Msg::OutputOfProtocol, {std::string(ProtocolName(output.protocol))}),
            {.resolve_hosts = false});
        const TTestPatternSettings white{.kind = TTestPatternKind::All, .level = kHeldTestLevel};
        // One of the outputs open for the show's cells: the others keep the frame they show.
        const bool own = choice_.enabled && failure_.isEmpty() && open_cells_ > 0 &&
                         !open_sequence_ &&
                         std::find(outputs_.begin(), outputs_.end(), output) != outputs_.end();
        // open_cells_ may be −1, which counts as no cells here. An output that uses none of the
        // show's cells takes the second way.
        const std::int32_t used = TChannelMap(output.map).CellsUsed(std::max(open_cells_, 0));
        if (own && used > 0) {
            TTestPattern pattern(white, open_cells_, output.map.first_cell, used);
            // Set before BeginTest, whose first tick already reads held_among_own_ to choose the
            // frame to send.
            held_ = held_among_own_ = true;
            // Starts black and takes the shown frame only if the sizes match. With 200 cells open
            // and an output using 50 from cell 100, cells 100 to 149 are then lit and the rest
            // stay as shown.
            held_frame_.assign(std::size_t(open_cells_), 0);
            if (shown.size() == held_frame_.size())
                std::copy(shown.begin(), shown.end(), held_frame_.begin());
            const std::vector<TColor> lit = pattern.Frame(0);
            std::copy_n(lit.begin() + output.map.first_cell, used,
                        held_frame_.begin() + output.map.first_cell);
            BeginTest(std::move(pattern));
            return {};
        }
        TTestPattern pattern = PatternForOutputs(white, outputs, open_cells, 0);
        // The shown frames' outputs give way to the one tested; they open again after it.
        sender_.Close(false);
        // With both marks cleared, the first frame after the release opens the user's own outputs
        // again.
        open_cells_ = -1;
        open_sequence_ = nullptr;
        held_ = true;
        sender_.PrepareLookups(outputs);
        sender_.Open(outputs, pattern.FrameCells(), InstallationCidFor(outputs));
        BeginTest(std::move(pattern));
    } catch (const std::exception& e) {
        held_ = held_among_own_ = false;  // nothing open: the shown frames open theirs again
        held_frame_.clear();
        return QString::fromStdString(ChineseErrorText(e));
    }
    return {};
}

void TLampOutputLink::ReleaseHeldTest(const TShowDocument* document, std::int32_t frame) {
    if (!held_) return;
    // The test must be gone before FrameShown is called below, which ignores frames while test_ is
    // set.
    held_ = false;
    test_.reset();
    test_timer_.stop();
    const bool shown = document && frame >= 0 && frame < document->FrameCount;
    if (held_among_own_) {
        held_among_own_ = false;
        held_frame_.clear();
        // Straight from the test to the frame shown, or to black: never a flash between.
        const std::span<const TColor> cells =
            shown ? document->StoredCells(frame) : std::span<const TColor>();
        // Without a frame the span is empty and cannot equal open_cells_, which is above 0 on this
        // path, so black goes out.
        if (cells.size() == std::size_t(open_cells_))
            sender_.Post(cells);
        else
            sender_.PostBlack();
        return;
    }
    // The outputs open here belong to the tested one alone. FrameShown then opens the chosen ones,
    // or does nothing when sending is off.
    sender_.Close(true);
    if (shown) FrameShown(*document, frame);
}

void TLampOutputLink::StopTest() {
    if (held_) return ReleaseHeldTest();
    if (!test_) return;
    test_.reset();
    test_timer_.stop();
    sender_.PostBlack();
}

void TLampOutputLink::TestTick() {
    if (!test_) return;
    const qint64 now = test_clock_.elapsed();
    // The step comes from the time elapsed, not from counting ticks, so a late tick skips ahead
    // and the pattern keeps its pace.
    const std::int64_t step = test_->StepAt(now);
    // Receivers let go of a source that falls silent: a still pattern goes out again.
    if (step == test_shown_ && now - test_sent_ms_ < 1000) return;
    if (held_among_own_) {
        sender_.Post(held_frame_);
    } else {
        test_->Frame(step, test_frame_);
        sender_.Post(test_frame_);
    }
    test_shown_ = step;
    test_sent_ms_ = now;
}

// Runs every 500 ms once outputs are applied. New send errors come first in the status, then a
// missing address, then the frame rate.
void TLampOutputLink::Refresh() {
    std::uint64_t frames = 0, errors = 0;
    QString last_error, no_address;
    QStringList names;
    const std::vector<TOutputStatus> status = sender_.Status();
    for (std::size_t i = 0; i < status.size(); ++i) {
        const TOutputStatus& o = status[i];
        if (no_address.isEmpty() && i < outputs_.size())
            no_address = NoAddressText(o.counters, outputs_[i].host);
        // The highest count, not the sum: two outputs that each sent 20 frames show the rate of
        // 20. Errors are summed, so one on any output is noticed.
        frames = std::max(frames, o.counters.frames);
        errors += o.counters.send_errors;
        if (!o.counters.last_failure) continue;
        // The reason first, the output after it: a narrow window cuts the end of the text.
        const Error* reason = o.counters.last_failure->cause();
        // The output named in Chinese too ("域1"), as the status names it elsewhere.
        const std::string name =
            i < outputs_.size() ? DescribeOutput(outputs_[i], Language::Chinese) : o.description;
        // Later outputs overwrite earlier ones, so the last in the list with a failure is named. A
        // failure without a cause gives its whole text instead.
        last_error = reason ? QString::fromStdString(reason->Text(Language::Chinese)) +
                                  QStringLiteral("（") + QString::fromStdString(name) +
                                  QStringLiteral("）")
                            : QString::fromStdString(o.counters.LastError(Language::Chinese));
    }
    for (const TOutputSettings& s : outputs_)
        names << QString::fromStdString(DescribeOutput(s, Language::Chinese));
    // At least 1 ms, so the division below never meets zero.
    const double seconds = std::max<qint64>(since_refresh_.restart(), 1) / 1000.0;
    // The counts are unsigned: if the counter has dropped from 100 to 5, min makes the difference
    // 0 instead of a huge number. From 10 to 30 in 0.5 s gives 40.0.
    const double rate = double(frames - std::min(frames, frames_at_refresh_)) / seconds;
    // Compared with the last refresh, so an old error leaves the status once no new ones follow.
    if (errors > errors_at_refresh_)
        SetStatus(UiText(Msg::LampSendFailed).arg(last_error));
    else if (!no_address.isEmpty())
        SetStatus(no_address);
    else
        // The rate first: a narrow window cuts the end of the text.
        SetStatus(UiText(Msg::LampOutputRate)
                      .arg(rate, 0, 'f', 1)
                      .arg(names.join(UiText(Msg::LampNameSeparator))));
    frames_at_refresh_ = frames;
    errors_at_refresh_ = errors;
}

void TLampOutputLink::SetStatus(const QString& text) {
    // Stays silent on an unchanged text, so the regular refresh does not make the panel redraw for
    // nothing.
    if (text == status_) return;
    status_ = text;
    emit StatusChanged(status_);
}

}  // namespace np
