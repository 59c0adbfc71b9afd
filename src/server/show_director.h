#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace np {

// A show of the folder: its path to open and the name clients see.
struct TCuedShow {
    std::string path;
    std::string name;
    bool operator==(const TCuedShow&) const = default;
};

// What the player should do now, as the show box decides it.
struct TCue {
    enum class Kind {
        Keep,   // go on with what plays (or with nothing)
        Show,   // play `show` from its first frame, unless it is the one just cued and playing
        Black,  // the lamps black until `until` (a pause between shows), then ask again
        Stop,   // stop and stay dark until asked again
    };
    Kind kind = Kind::Keep;
    TCuedShow show;
    std::chrono::system_clock::time_point until{};
};

// Decides what plays when no client says: the player thread asks it at the end of every show,
// at the times it names and whenever the wall clock steps; it tells it what ended or failed.
// Called on the player thread only, without the player's lock held. The `now` of Decide and
// ShowEnded may be up to a frame interval ahead of the clock: the player decides a switch as
// the last frame goes out, for the tick after it, so that the next show is ready on that tick.
class TShowDirector {
  public:
    using Time = std::chrono::system_clock::time_point;
    virtual ~TShowDirector() = default;

    virtual TCue Decide(Time now) = 0;
    // The show that will follow the one playing, to be read before it is due.
    virtual std::optional<TCuedShow> Upcoming() = 0;
    // When to ask again though nothing ended (a schedule window opening or closing).
    virtual std::optional<Time> NextDecisionAt() = 0;
    // The cued show played to its end.
    virtual void ShowEnded(Time now) = 0;
    // The cued show could not be opened: `why` in English, for the log.
    virtual void ShowFailed(const TCuedShow& show, const std::string& why, Time now) = 0;
    // The wall clock stepped (by the system, not by time passing): what holds now may differ.
    virtual void ClockStepped(Time now) = 0;
};

}  // namespace np
