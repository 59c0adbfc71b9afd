#include "server/player_thread.h"

#include <QFileInfo>
#include <algorithm>
#include <exception>

#include "audio/audio_decoder.h"
#include "audio/audio_player.h"
#include "audio/frame_clock.h"
#include "audio/show_music.h"
#include "core/errors.h"
#include "output/installation_cid.h"
#include "server/event_log.h"
#include "show/fseq_sequence.h"
#include "show/show_document.h"

namespace np {

namespace {

// How often the thread looks at the heard point at most, between frame changes.
constexpr auto kMusicLook = std::chrono::milliseconds(5);
// A still test frame is sent again this often: receivers let go of a source that falls silent.
constexpr auto kTestRefresh = std::chrono::milliseconds(1000);

}  // namespace

TPlayerThread::TPlayerThread(std::vector<TOutputSettings> outputs, TShowLoader loader,
                             std::shared_ptr<THostResolver> resolver,
                             std::unique_ptr<TAudioPlayer> audio, int audio_offset_ms,
                             TShowDirector* director)
    : outputs_(std::move(outputs)),
      loader_(std::move(loader)),
      sender_(std::move(resolver)),
      audio_(std::move(audio)),
      director_(director),
      last_wall_(WallClock::now()),
      last_steady_(Clock::now()) {
    if (audio_) music_clock_ = std::make_unique<TMusicClock>(*audio_, audio_offset_ms);
    sender_.PrepareLookups(outputs_);
    player_.SetOutputsEnabled(!outputs_.empty());
    player_.OnFrame = [this](std::int32_t position) {
        ++serial_;
        if (frame_trace_) frame_trace_({name_, position, player_.ShownDue(), Clock::now()});
        if (watcher_ && player_.Playing()) {
            watcher_->Playing(name_, player_.IntervalMs(), position);
            watched_playing_ = true;
        }
    };
    if (director_) preloader_ = std::thread([this] { LoaderRun(); });
    thread_ = std::thread([this] { Run(); });
}

TPlayerThread::~TPlayerThread() {
    {
        std::lock_guard lock(mutex_);
        quit_ = true;
    }
    wake_.notify_all();
    preload_wake_.notify_all();
    preload_finished_.notify_all();
    thread_.join();
    if (preloader_.joinable()) preloader_.join();
    if (music_clock_) music_clock_->Stop();
    player_.SetShow(nullptr);
    sender_.Close();
}

void TPlayerThread::Run() {
    std::unique_lock lock(mutex_);
    while (!quit_) {
        NoteStopped();
        if (!outputs_.empty() && Clock::now() - outputs_looked_ >= std::chrono::seconds(1)) {
            outputs_looked_ = Clock::now();
            lock.unlock();
            for (const std::string& line : output_watch_.Look(sender_.Status())) LogEvent(line);
            lock.lock();
            continue;
        }
        if (director_ && DirectorTurn(lock)) continue;
        // A test sends its frames while the show plays on unseen.
        const Clock::time_point test_due = test_ ? TickTest() : Clock::time_point::max();
        const Clock::time_point wake =
            std::min(director_ ? DirectorWake() : Clock::time_point::max(), test_due);
        if (player_.Playing() && follow_) {
            const auto look = FollowClock(*follow_);
            if (player_.Playing()) {
                wake_.wait_until(lock, std::min(look, wake));
                continue;
            }
        }
        if (player_.Playing() && sounding_) {
            const auto look = FollowClock(*music_clock_);
            if (player_.Playing()) {
                wake_.wait_until(lock, std::min(look, wake));
                continue;
            }
            UpdateMusic();
            if (cued_) {
                music_run_ended_ = true;
                continue;
            }
        }
        if (player_.Playing()) {
            // The end of the director's show is the director's: no black between two shows.
            // A late wake-up does not run past the last frame: the director must see it.
            if (!(director_ && AtCuedEnd())) player_.TickDue(Clock::now(), director_ && cued_);
            // The last frame went out: the director decides what follows it at once.
            if (director_ && !end_told_ && AtCuedEnd()) continue;
            if (player_.Playing()) {
                wake_.wait_until(lock, std::min(player_.NextDue(), wake));
                continue;
            }
        }
        NoteStopped();
        if (director_ || test_)
            wake_.wait_until(lock, wake);
        else
            wake_.wait(lock);
    }
}

void TPlayerThread::OnShow(const std::function<void()>& command) {
    {
        std::lock_guard lock(mutex_);
        if (!document_) throw Error(Msg::ApiNoShowOpen);
        command();
    }
    wake_.notify_all();
}

TPlayerThread::TLoadedShow TPlayerThread::Load(const std::string& path) const {
    TLoadedShow show;
    show.document = std::make_unique<TShowDocument>();
    show.path = path;
    loader_(*show.document, path);
    if (show.document->FrameCount <= 0) throw Error(Msg::ShowHasNoFrames);
    // Its music too; music that cannot be decoded leaves the show in silence.
    if (audio_) {
        if (const std::optional<std::string> found = FindShowMusic(path)) {
            show.music_name = QFileInfo(QString::fromStdString(*found)).fileName().toStdString();
            try {
                show.music = TAudioDecoder::Open(*found);
            } catch (const Error& e) {
                show.music_problem = e.Text(Language::English);
            }
        }
    }
    return show;
}

void TPlayerThread::Install(TLoadedShow& show, const std::string& name, Clock::time_point start,
                            bool loop) {
    if (music_clock_) {
        music_clock_->Stop();
        sounding_ = false;
        audio_->Load(std::move(show.music));
        audio_name_ = show.music_name;
        audio_problem_ = show.music_problem;
    }
    std::unique_ptr<TSequenceFeed> feed;
    if (TFseqSequence* sequence = show.document->ChannelShow()) {
        feed = std::make_unique<TSequenceFeed>(*sequence);
        player_.SetFeed(feed.get());
        // A sequence plays at the step it was made at: a fleet's boxes agree on it.
        player_.SetShowStep(int(sequence->StepMs()));
    } else {
        player_.SetShow(show.document.get());
    }
    std::swap(sequence_feed_, feed);
    std::swap(document_, show.document);
    resume_due_.reset();
    end_told_ = false;
    DropHeld();  // it followed the show before
    name_ = name;
    path_ = show.path;
    ++serial_;
    // During a test the show's outputs open when it ends.
    if (test_)
        output_error_.clear();
    else
        OpenShowOutputs();
    player_.Play(loop, start);
    StartRun();
    // The old feed goes with the old document, which the caller frees.
    feed.reset();
}

void TPlayerThread::Open(const std::string& path, const std::string& name,
                         const std::function<void()>& opened) {
    // Read while the current show plays on; a file that fails changes nothing.
    TLoadedShow show = Load(path);
    {
        std::unique_lock lock(mutex_);
        Retire();
        Install(show, name, Clock::now(), player_.Loop());
        // With a director the client's show is its show too: its end is the director's to
        // follow up, once `opened` has told it of the show. A short show could end before.
        cued_.reset();
        if (director_) cued_ = TCuedShow{path, name};
        if (opened) {
            opening_ = true;
            lock.unlock();
            std::exception_ptr failed;
            try {
                opened();
            } catch (...) {
                failed = std::current_exception();
            }
            lock.lock();
            opening_ = false;
            redecide_ = true;
            if (failed) {
                lock.unlock();
                wake_.notify_all();
                std::rethrow_exception(failed);
            }
        }
    }
    wake_.notify_all();
    // The old show is freed here, after the player let go of it, outside the lock.
}

void TPlayerThread::OpenShowOutputs() {
    output_error_.clear();
    if (outputs_.empty() || !document_) return;
    const std::int32_t cells = document_->RowCount * document_->ColCount;
    if (!sequence_feed_ && open_cells_ == cells) return;
    open_cells_.reset();
    try {
        if (sequence_feed_) {
            sender_.OpenChannels(outputs_, sequence_feed_->Space(), sequence_feed_->Ranges(),
                                 InstallationCidFor(outputs_));
        } else {
            sender_.Open(outputs_, cells, InstallationCidFor(outputs_));
            open_cells_ = cells;
        }
    } catch (const Error& e) {
        output_error_ = e.Text(Language::Chinese);
    }
}

void TPlayerThread::RequestDecision() {
    {
        std::lock_guard lock(mutex_);
        redecide_ = true;
    }
    wake_.notify_all();
}

// ---- the director -----------------------------------------------------------------------------

namespace {

// A wake whose wall clock moved this much more or less than the steady clock: the clock was set.
constexpr auto kClockStep = std::chrono::seconds(1);
// How often the thread looks for a clock step when nothing else wakes it.
constexpr auto kStepLook = std::chrono::milliseconds(250);
// After this many shows in a row that cannot be opened, the thread asks again only each second.
constexpr int kFailuresBeforeRest = 50;
// The steady and the wall clock are read a moment apart: a pause's end on the frame grid may
// come this much before the instant the box named, and the box is asked as of just after it.
constexpr auto kGridSlack = std::chrono::milliseconds(1);

}  // namespace

bool TPlayerThread::AtCuedEnd() const {
    return cued_ && player_.Playing() && !sounding_ && !player_.Loop() &&
           player_.Position() >= player_.RangeLast();
}

TPlayerThread::Clock::duration TPlayerThread::Lead() const {
    return std::chrono::milliseconds(player_.IntervalMs());
}

TPlayerThread::WallClock::time_point TPlayerThread::WallAt(Clock::time_point t) {
    return WallClock::now() + std::chrono::duration_cast<WallClock::duration>(t - Clock::now());
}

bool TPlayerThread::Resuming(Clock::time_point now) const {
    return !pending_ && resume_due_ && !player_.Playing() && now >= *resume_due_ - Lead();
}

TPlayerThread::Clock::time_point TPlayerThread::DirectorWake() const {
    const Clock::time_point now = Clock::now();
    // The last frame is out: what follows it is decided now, a whole tick ahead.
    if (!end_told_ && AtCuedEnd()) return now;
    Clock::time_point wake = now + kStepLook;
    if (pending_) wake = std::min(wake, pending_->due);
    if (!pending_ && resume_due_ && !player_.Playing())
        wake = std::min(wake, std::max(now, *resume_due_ - Lead()));
    if (decide_at_) {
        const auto until = *decide_at_ - WallClock::now();
        if (until < kStepLook)
            wake = std::min(
                wake, now + std::chrono::duration_cast<Clock::duration>(
                                std::max<WallClock::duration>(until, WallClock::duration::zero())));
    }
    return wake;
}

bool TPlayerThread::DirectorTurn(std::unique_lock<std::mutex>& lock) {
    if (opening_) {
        wake_.wait(lock);
        return true;
    }
    const Clock::time_point now = Clock::now();
    const WallClock::time_point wall = WallClock::now();
    const auto drift =
        (wall - last_wall_) - std::chrono::duration_cast<WallClock::duration>(now - last_steady_);
    const bool stepped = drift > kClockStep || drift < -kClockStep;
    last_wall_ = wall;
    last_steady_ = now;
    if (pending_ && now >= pending_->due) {
        Carry(lock);
        return true;
    }
    // Something a client started plays through the pause.
    if (resume_due_ && player_.Playing()) resume_due_.reset();
    const bool ending = !end_told_ && AtCuedEnd();
    const bool music_ended = music_run_ended_;
    music_run_ended_ = false;
    if (!ending && !music_ended && !Resuming(now) && !stepped && !redecide_ &&
        !(decide_at_ && wall >= *decide_at_))
        return false;
    Direct(lock, music_ended, stepped);
    return true;
}

void TPlayerThread::Direct(std::unique_lock<std::mutex>& lock, bool music_ended, bool stepped) {
    const Clock::time_point now = Clock::now();
    // At the last frame of the cued show, or a tick before a pause's end, the choice is made
    // for the tick to come and carried out on it; otherwise at once.
    const bool at_end = AtCuedEnd();
    const bool resuming = !at_end && Resuming(now);
    std::optional<Clock::time_point> tick;
    if (at_end) tick = player_.NextDue();
    if (resuming) tick = *resume_due_;
    const bool ended = music_ended || (at_end && !end_told_);
    if (at_end) end_told_ = true;
    std::optional<TPendingCue> held;
    if (at_end) std::swap(held, held_);
    const std::optional<TCuedShow> playing = cued_;
    const Clock::time_point end_due = player_.NextDue();
    redecide_ = false;
    decide_at_.reset();
    WallClock::time_point as_of = WallClock::now();
    if (tick) as_of = std::max(as_of, WallAt(*tick));
    if (resuming) as_of = std::max(as_of, pause_until_ + kGridSlack);
    lock.unlock();
    if (stepped) {
        LogEvent(English(Msg::BoxClockStepped));
        director_->ClockStepped(WallClock::now());
    }
    if (ended && playing) {
        LogEvent(Format(Msg::LogShowEnded, Language::English, {playing->name}));
        if (!held) director_->ShowEnded(as_of);
    }
    const TCue cue = held ? held->cue : director_->Decide(as_of);
    lock.lock();
    if (held) {
        Retire();
        held->due = *tick;
        pending_ = std::move(held);
    } else if (tick) {
        Plan(lock, cue, *tick, at_end);
    } else {
        Act(lock, cue, ended, end_due);
    }
    lock.unlock();
    std::optional<WallClock::time_point> next = director_->NextDecisionAt();
    const std::optional<TCuedShow> upcoming = director_->Upcoming();
    lock.lock();
    // A pause decided ahead ends on the frame grid (resume_due_), not at a wall clock instant.
    if (!tick && cue.kind == TCue::Kind::Black && (!next || cue.until < *next)) next = cue.until;
    // A time already past is asked about again shortly, never in a spin.
    const WallClock::time_point wall = WallClock::now();
    if (next) next = std::max(*next, wall + std::chrono::milliseconds(10));
    if (next) decide_at_ = decide_at_ ? std::min(*decide_at_, *next) : *next;
    if (upcoming && !(preload_want_ && *preload_want_ == *upcoming)) {
        preload_want_ = upcoming;
        preload_wake_.notify_all();
    }
}

void TPlayerThread::Act(std::unique_lock<std::mutex>& lock, const TCue& cue, bool ended,
                        Clock::time_point end_due) {
    switch (cue.kind) {
        case TCue::Kind::Keep:
            if (ended) StopCued();
            break;
        case TCue::Kind::Show:
            if (ended || !cued_ || cued_->name != cue.show.name || !player_.Playing())
                StartCued(lock, cue.show, ended ? end_due : Clock::now());
            break;
        case TCue::Kind::Black:
        case TCue::Kind::Stop:
            StopCued();
            break;
    }
}

void TPlayerThread::Plan(std::unique_lock<std::mutex>& lock, const TCue& cue, Clock::time_point due,
                         bool at_end) {
    switch (cue.kind) {
        case TCue::Kind::Keep:
            // At the end, nothing follows; before a pause's end, the box still pauses: it is
            // asked again at the instant it named.
            if (at_end && !pending_)
                pending_ = TPendingCue{{TCue::Kind::Stop, {}, {}}, due, {}, true};
            if (!at_end) resume_due_.reset();
            break;
        case TCue::Kind::Show: {
            std::string why;
            std::optional<TLoadedShow> loaded = TakeShow(lock, cue.show, why);
            if (!loaded) {
                // The show before stays on its last frame (or the pause goes on) while the
                // director picks the next one, for the same tick.
                ShowFailed(lock, cue.show, why);
                break;
            }
            failures_in_row_ = 0;
            Retire();
            pending_ = TPendingCue{cue, due, std::move(loaded), at_end};
            break;
        }
        case TCue::Kind::Black:
        case TCue::Kind::Stop:
            Retire();
            pending_ = TPendingCue{cue, due, {}, at_end};
            break;
    }
}

void TPlayerThread::Carry(std::unique_lock<std::mutex>& lock) {
    TPendingCue cue = std::move(*pending_);
    pending_.reset();
    // A client moved the show, or started one, since: the choice no longer fits. The director
    // hears of the show's end again when it comes.
    if (cue.at_end ? !AtCuedEnd() : player_.Playing()) {
        if (cue.at_end && cued_) {
            DropHeld();
            held_ = std::move(cue);
        } else if (cue.show) {
            retired_.push_back(std::move(*cue.show));
        }
        end_told_ = false;
        preload_wake_.notify_all();
        return;
    }
    if (cue.cue.kind != TCue::Kind::Show) {
        StopCued();
        if (cue.cue.kind == TCue::Kind::Black) {
            // The pause's black is a tick of the grid, and so is the first frame after it.
            const Clock::duration interval = Lead();
            const Clock::duration span =
                std::chrono::duration_cast<Clock::duration>(cue.cue.until - WallAt(cue.due));
            const auto ticks = std::max<Clock::rep>(
                1, (span - kGridSlack + interval - Clock::duration(1)) / interval);
            resume_due_ = cue.due + ticks * interval;
            pause_until_ = cue.cue.until;
        }
        return;
    }
    const Clock::time_point now = Clock::now();
    const Clock::time_point start = now - cue.due < Lead() ? cue.due : now;
    Install(*cue.show, cue.cue.show.name, start, false);
    cued_ = cue.cue.show;
    lock.unlock();
    LogEvent(Format(Msg::LogShowStarted, Language::English, {cue.cue.show.name}));
    lock.lock();
    retired_.push_back(std::move(*cue.show));  // the show before, freed by the loader
    preload_wake_.notify_all();
}

void TPlayerThread::StopCued() {
    Retire();
    DropHeld();
    player_.Stop();
    UpdateMusic();
    cued_.reset();
    end_told_ = false;
}

void TPlayerThread::DropHeld() {
    if (held_ && held_->show) {
        retired_.push_back(std::move(*held_->show));
        preload_wake_.notify_all();
    }
    held_.reset();
}

void TPlayerThread::Retire() {
    if (pending_ && pending_->show) {
        retired_.push_back(std::move(*pending_->show));
        preload_wake_.notify_all();
    }
    pending_.reset();
}

std::optional<TPlayerThread::TLoadedShow> TPlayerThread::TakeShow(
    std::unique_lock<std::mutex>& lock, const TCuedShow& show, std::string& why) {
    while (preload_busy_ && *preload_busy_ == show && !quit_) preload_finished_.wait(lock);
    std::optional<TLoadedShow> loaded;
    if (preload_done_show_ && *preload_done_show_ == show) {
        loaded = std::move(preload_done_);
        why = preload_error_;
        preload_done_.reset();
        preload_done_show_.reset();
        preload_want_.reset();
        return loaded;
    }
    // Not read ahead (a client's choice, a window opening): read now, the lamps waiting.
    lock.unlock();
    try {
        loaded = Load(show.path);
    } catch (const std::exception& e) {
        why = ErrorText(e, Language::English);
    }
    lock.lock();
    return loaded;
}

void TPlayerThread::ShowFailed(std::unique_lock<std::mutex>& lock, const TCuedShow& show,
                               const std::string& why) {
    lock.unlock();
    director_->ShowFailed(show, why, WallClock::now());
    lock.lock();
    if (++failures_in_row_ < kFailuresBeforeRest) {
        redecide_ = true;
    } else {
        decide_at_ = WallClock::now() + std::chrono::seconds(1);
        resume_due_.reset();  // asked at that time, not on the grid
    }
}

void TPlayerThread::StartCued(std::unique_lock<std::mutex>& lock, const TCuedShow& show,
                              Clock::time_point end_due) {
    std::string why;
    std::optional<TLoadedShow> loaded = TakeShow(lock, show, why);
    if (!loaded) {
        // The show before stays on its last frame while the director picks the next one.
        cued_.reset();
        ShowFailed(lock, show, why);
        return;
    }
    failures_in_row_ = 0;
    // A show read in time starts on the tick the next frame was due at; one read late, now.
    const Clock::time_point now = Clock::now();
    const Clock::time_point start = now - end_due < Lead() ? end_due : now;
    Install(*loaded, show.name, start, false);
    cued_ = show;
    lock.unlock();
    LogEvent(Format(Msg::LogShowStarted, Language::English, {show.name}));
    lock.lock();
    retired_.push_back(std::move(*loaded));  // the show before, freed by the loader
    preload_wake_.notify_all();
}

void TPlayerThread::LoaderRun() {
    std::unique_lock lock(mutex_);
    while (!quit_) {
        if (!retired_.empty()) {
            std::vector<TLoadedShow> old;
            old.swap(retired_);
            lock.unlock();
            old.clear();
            lock.lock();
            continue;
        }
        if (!preload_want_ || (preload_done_show_ && *preload_done_show_ == *preload_want_)) {
            preload_wake_.wait(lock);
            continue;
        }
        const TCuedShow show = *preload_want_;
        preload_busy_ = show;
        std::optional<TLoadedShow> dropped = std::move(preload_done_);
        preload_done_.reset();
        preload_done_show_.reset();
        lock.unlock();
        dropped.reset();
        std::optional<TLoadedShow> loaded;
        std::string why;
        try {
            loaded = Load(show.path);
        } catch (const std::exception& e) {
            why = ErrorText(e, Language::English);
        }
        lock.lock();
        preload_busy_.reset();
        preload_done_ = std::move(loaded);
        preload_done_show_ = show;
        preload_error_ = why;
        preload_finished_.notify_all();
    }
}

void TPlayerThread::Play() {
    OnShow([this] {
        player_.Play(player_.Loop());
        StartRun();
    });
}

void TPlayerThread::Stop() {
    OnShow([this] {
        player_.Stop();
        UpdateMusic();
    });
}

void TPlayerThread::First() {
    OnShow([this] {
        player_.First();
        MusicTo(player_.Position());
    });
}

void TPlayerThread::Last() {
    OnShow([this] {
        player_.Last();
        MusicTo(player_.Position());
    });
}

void TPlayerThread::Seek(std::int32_t frame) {
    OnShow([this, frame] {
        player_.Seek(frame);
        MusicTo(player_.Position());
    });
}

void TPlayerThread::SetLoop(bool on) {
    {
        std::lock_guard lock(mutex_);
        player_.SetLoop(on);
    }
    wake_.notify_all();
}

void TPlayerThread::SetInterval(std::int32_t ms) {
    {
        std::lock_guard lock(mutex_);
        player_.SetInterval(ms);
        UpdateMusic();
    }
    wake_.notify_all();
}

void TPlayerThread::SetMultiplier(std::int32_t multiplier) {
    {
        std::lock_guard lock(mutex_);
        player_.SetMultiplier(multiplier);
        UpdateMusic();
    }
    wake_.notify_all();
}

void TPlayerThread::SetAudioMuted(bool muted) {
    std::lock_guard lock(mutex_);
    audio_muted_ = muted;
    if (audio_) audio_->SetMuted(muted);
}

void TPlayerThread::SetAudioOffset(std::int32_t ms) {
    {
        std::lock_guard lock(mutex_);
        if (music_clock_) music_clock_->SetOffsetMs(ms);
    }
    wake_.notify_all();
}

// ---- the music --------------------------------------------------------------------------------

void TPlayerThread::StartRun() {
    run_interval_ms_ = player_.IntervalMs();
    if (sounding_) {
        MusicTo(player_.Position());
        return;
    }
    UpdateMusic();
}

void TPlayerThread::UpdateMusic() {
    if (!music_clock_) return;
    const bool sound = !follow_ && player_.Playing() && audio_->Loaded() && audio_->Available() &&
                       player_.Multiplier() == 1 && player_.IntervalMs() == run_interval_ms_;
    if (sound == sounding_) return;
    sounding_ = sound;
    if (sound) {
        music_clock_->Start(TFrameClock::FrameSeconds(player_.Position(), run_interval_ms_),
                            TShowPlayer::Clock::now());
    } else {
        music_clock_->Stop();
        // The timer's schedule takes over from now.
        if (player_.Playing()) player_.SetInterval(player_.IntervalMs());
    }
}

void TPlayerThread::MusicTo(std::int32_t position) {
    if (!sounding_) return;
    music_clock_->Start(TFrameClock::FrameSeconds(position, run_interval_ms_),
                        TShowPlayer::Clock::now());
}

TShowPlayer::Clock::time_point TPlayerThread::FollowClock(TFrameClock& clock) {
    using Clock = TShowPlayer::Clock;
    const Clock::time_point now = Clock::now();
    const double interval = run_interval_ms_;
    const std::optional<std::int64_t> due = clock.DueFrame(now, interval);
    const std::optional<double> at = clock.ShowSeconds(now);
    if (!due || !at) return now + kMusicLook;
    const auto until_next = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(TFrameClock::FrameSeconds(*due + 1, interval) - *at));
    // A master's show ends when the master says so (or starts again): its last frame stays
    // until then.
    const std::int64_t frame =
        &clock == follow_.get() ? std::min<std::int64_t>(*due, player_.RangeLast()) : *due;
    if (player_.FollowDue(frame, now + until_next) && &clock == music_clock_.get())
        MusicTo(player_.Position());
    return now + std::clamp<Clock::duration>(until_next, std::chrono::milliseconds(1), kMusicLook);
}

// ---- MultiSync ---------------------------------------------------------------------------------

void TPlayerThread::SetWatcher(TPlayWatcher* watcher) {
    std::lock_guard lock(mutex_);
    watcher_ = watcher;
}

void TPlayerThread::Follow(std::shared_ptr<TFrameClock> clock) {
    {
        std::lock_guard lock(mutex_);
        follow_ = std::move(clock);
        if (document_ && follow_ && !player_.Playing()) player_.Play(false);
        run_interval_ms_ = player_.IntervalMs();
        UpdateMusic();
    }
    wake_.notify_all();
}

void TPlayerThread::SetFrameTrace(std::function<void(const TShownFrame&)> trace) {
    std::lock_guard lock(mutex_);
    frame_trace_ = std::move(trace);
}

void TPlayerThread::SetSyncState(std::function<TSyncState()> source) {
    std::lock_guard lock(mutex_);
    sync_state_ = std::move(source);
}

void TPlayerThread::NoteStopped() {
    if (!watched_playing_ || player_.Playing()) return;
    watched_playing_ = false;
    if (watcher_) watcher_->Stopped();
}

void TPlayerThread::SetOutputsEnabled(bool enabled) {
    std::lock_guard lock(mutex_);
    if (test_)
        outputs_after_test_ = enabled;
    else
        player_.SetOutputsEnabled(enabled);
}

// ---- lamp tests -------------------------------------------------------------------------------

void TPlayerThread::StartTest(const TTestPatternSettings& settings,
                              std::optional<std::int32_t> output) {
    {
        std::lock_guard lock(mutex_);
        if (outputs_.empty()) throw Error(Msg::ApiNoOutputs);
        if (output && (*output < 0 || std::size_t(*output) >= outputs_.size()))
            throw Error(Msg::ApiNoSuchOutput,
                        {std::to_string(*output), std::to_string(outputs_.size())});
        // Outputs without a count of their own take as many lamps as the show has cells.
        const std::int32_t open_cells =
            document_ ? document_->RowCount * document_->ColCount : kDefaultTestLamps;
        TTestPattern pattern = PatternForOutputs(settings, outputs_, open_cells, output);
        const bool cells_change = !test_ || test_->pattern.FrameCells() != pattern.FrameCells();
        if (!test_) {
            outputs_after_test_ = player_.OutputsEnabled();
            player_.SetOutputsEnabled(false);
        }
        if (cells_change) {
            open_cells_.reset();
            try {
                sender_.Open(outputs_, pattern.FrameCells(), InstallationCidFor(outputs_));
            } catch (const Error&) {
                if (!test_) {
                    OpenShowOutputs();
                    player_.SetOutputsEnabled(outputs_after_test_);
                }
                throw;
            }
        }
        const std::size_t cells = std::size_t(pattern.FrameCells());
        test_.emplace(TRunningTest{std::move(pattern),
                                   {std::string(TestPatternName(settings.kind)), settings.level,
                                    settings.interval_ms, output},
                                   TShowPlayer::Clock::now(),
                                   {},
                                   -1,
                                   std::vector<TColor>(cells)});
    }
    wake_.notify_all();
}

void TPlayerThread::StopTest() {
    {
        std::lock_guard lock(mutex_);
        if (!test_) return;
        test_.reset();
        sender_.PostBlack();
        sender_.Flush();  // out before the outputs are opened again
        if (document_) {
            OpenShowOutputs();
        } else {
            open_cells_.reset();
            sender_.Close();
        }
        player_.SetOutputsEnabled(outputs_after_test_);
    }
    wake_.notify_all();
}

TShowPlayer::Clock::time_point TPlayerThread::TickTest() {
    const auto now = TShowPlayer::Clock::now();
    TRunningTest& t = *test_;
    const std::int64_t step = t.pattern.StepAt(
        std::chrono::duration_cast<std::chrono::milliseconds>(now - t.start).count());
    if (step != t.shown || now - t.sent >= kTestRefresh) {
        t.pattern.Frame(step, t.frame);
        sender_.Post(t.frame);
        t.shown = step;
        t.sent = now;
    }
    return std::min(
        t.start + std::chrono::milliseconds(t.pattern.settings().interval_ms) * (step + 1),
        t.sent + kTestRefresh);
}

TPlaybackState TPlayerThread::State() const {
    TPlaybackState s;
    std::function<TSyncState()> sync_state;
    {
        std::lock_guard lock(mutex_);
        sync_state = sync_state_;
        if (document_) {
            s.show = name_;
            s.scene = document_->SceneMode;
            s.frame = player_.Position();
            s.frame_count = document_->FrameCount;
        }
        s.playing = player_.Playing();
        s.loop = player_.Loop();
        s.interval_ms = player_.IntervalMs();
        s.multiplier = player_.Multiplier();
        s.outputs_enabled = player_.OutputsEnabled() && !outputs_.empty();
        s.late_ticks = player_.LateTicks();
        if (test_) {
            s.test = test_->state;
            s.outputs_enabled = outputs_after_test_ && !outputs_.empty();
        }
        if (audio_) {
            s.audio = audio_name_;
            s.audio_muted = audio_muted_;
            s.audio_offset_ms = music_clock_->OffsetMs();
            if (sounding_) s.audio_position = audio_->HeardSeconds();
            s.audio_problem = audio_problem_;
            if (s.audio_problem.empty() && !audio_name_.empty())
                s.audio_problem = audio_->LastError();
        }
        if (!output_error_.empty())
            for (const TOutputSettings& o : outputs_)
                s.outputs.push_back({DescribeOutput(o), 0, 0, 0, output_error_, 0, {}});
    }
    if (sync_state) s.sync = sync_state();
    if (s.outputs.empty())
        for (const TOutputStatus& o : sender_.Status())
            s.outputs.push_back({o.description, o.counters.frames, o.counters.late_frames,
                                 o.counters.send_errors, o.counters.LastError(Language::Chinese),
                                 o.counters.skipped_frames,
                                 o.counters.LookupError(Language::Chinese)});
    return s;
}

bool TPlayerThread::PreviewSince(std::uint64_t seen, TPreviewFrame& out) const {
    std::lock_guard lock(mutex_);
    if (!document_ || serial_ == seen) return false;
    const std::int32_t frame = player_.Position() - 1;
    if (document_->ChannelShow()) {
        try {
            document_->FrameCells(frame);  // the lock keeps the sequence to one reader
        } catch (const Error&) {
            // The lamps' read of the frame reports it; the preview shows it dark.
        }
    }
    const ColorFrameStore& store = document_->ColorFrames;
    out.serial = serial_;
    out.rows = document_->RowCount;
    out.cols = document_->ColCount;
    out.frame = player_.Position();
    out.scene_path = document_->SceneMode ? path_ : std::string();
    out.rgb.resize(std::size_t(out.rows) * std::size_t(out.cols) * 3);
    std::uint8_t* p = out.rgb.data();
    for (std::int32_t r = 0; r < out.rows; ++r)
        for (std::int32_t c = 0; c < out.cols; ++c, p += 3) {
            const std::span<const TColor> cells = document_->StoredCells(frame);
            const TColor color =
                !cells.empty() ? cells[std::size_t(r) * std::size_t(out.cols) + std::size_t(c)]
                : store.Contains(frame, r, c) ? store.At(frame, r, c)
                                              : 0;
            p[0] = std::uint8_t(color & 0xFF);
            p[1] = std::uint8_t((color >> 8) & 0xFF);
            p[2] = std::uint8_t((color >> 16) & 0xFF);
        }
    return true;
}

}  // namespace np
