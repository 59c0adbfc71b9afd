// The show box's playlist, schedule and state readers over arbitrary bytes: each may refuse
// them with its own error, never crash; what one accepts must write back to itself, and an
// accepted schedule must plan windows in order that never overlap.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <span>
#include <string>

#include "box/box_state.h"
#include "box/playlist.h"
#include "box/schedule.h"

namespace {

std::span<const std::uint8_t> Bytes(const std::string& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

void Check(bool ok) {
    if (!ok) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // A zone with both changes of offset, so plans cross them.
    setenv("TZ", "Europe/Berlin", 1);
    tzset();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    try {
        const np::TPlaylist playlist = np::ParsePlaylist(bytes);
        Check(np::ParsePlaylist(Bytes(np::PlaylistJson(playlist))) == playlist);
        np::TPlaylistCursor cursor(playlist, 1);
        for (int i = 0; i < 64 && !cursor.AtEnd(); ++i) {
            Check(cursor.Entry() < playlist.entries.size());
            (i % 7 == 3 ? cursor.Back() : cursor.Skip());
        }
    } catch (const np::BoxFileError&) {
    }
    try {
        const np::TSchedule schedule = np::ParseSchedule(bytes);
        Check(np::ParseSchedule(Bytes(np::ScheduleJson(schedule))) == schedule);
        // From a Saturday before the spring change: two days cross it.
        const auto from = np::InstantOfLocal({2027, 3, 27}, 12 * 3600);
        np::TBoxTime last_end = np::TBoxTime::min();
        for (const np::TPlannedWindow& w : np::PlanSchedule(schedule, from, 2)) {
            Check(w.start < w.end && w.start >= last_end && w.entry < schedule.entries.size());
            last_end = w.end;
        }
    } catch (const np::BoxFileError&) {
    }
    try {
        const np::TBoxState state = np::ParseBoxState(bytes);
        Check(np::ParseBoxState(Bytes(np::BoxStateJson(state))) == state);
    } catch (const np::BoxFileError&) {
    }
    return 0;
}
