#include "box/box_clock.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace np {
namespace {

using std::chrono::seconds;

std::int64_t SecondsOf(TBoxTime t) {
    return std::chrono::floor<seconds>(t.time_since_epoch()).count();
}

TBoxTime TimeOfSeconds(std::int64_t s) {
    return TBoxTime(std::chrono::duration_cast<TBoxTime::duration>(seconds(s)));
}

// The local wall clock's reading of an instant, as seconds of a clock without zones: what
// the schedule compares.
std::int64_t WallSeconds(std::int64_t instant) {
    const time_t t = time_t(instant);
    std::tm tm{};
    localtime_r(&t, &tm);
    return instant + tm.tm_gmtoff;
}

}  // namespace

// After H. Hinnant's days_from_civil: exact over the proleptic Gregorian calendar.
std::int64_t DayNumber(const TLocalDate& d) {
    const std::int64_t y = std::int64_t(d.year) - (d.month <= 2 ? 1 : 0);
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const std::int64_t yoe = y - era * 400;
    const std::int64_t mp = (d.month + 9) % 12;
    const std::int64_t doy = (153 * mp + 2) / 5 + d.day - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

TLocalDate DateOfDayNumber(std::int64_t z) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const std::int64_t doe = z - era * 146097;
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    const int day = int(doy - (153 * mp + 2) / 5 + 1);
    const int month = int(mp < 10 ? mp + 3 : mp - 9);
    return {int(yoe + era * 400 + (month <= 2 ? 1 : 0)), month, day};
}

TLocalDate AddDays(const TLocalDate& date, std::int64_t days) {
    return DateOfDayNumber(DayNumber(date) + days);
}

int Weekday(const TLocalDate& date) {
    // 1970-01-01 was a Thursday (3).
    const std::int64_t w = (DayNumber(date) + 3) % 7;
    return int(w < 0 ? w + 7 : w);
}

bool IsValidDate(const TLocalDate& date) {
    if (date.month < 1 || date.month > 12 || date.day < 1 || date.day > 31) return false;
    return DateOfDayNumber(DayNumber(date)) == date;
}

TLocalTime LocalTimeOf(TBoxTime t) {
    const std::int64_t wall = WallSeconds(SecondsOf(t));
    const std::int64_t day = wall >= 0 ? wall / 86400 : (wall - 86399) / 86400;
    return {DateOfDayNumber(day), int(wall - day * 86400), int(wall - SecondsOf(t))};
}

TBoxTime InstantOfLocal(const TLocalDate& date, int second_of_day) {
    const std::int64_t wanted = DayNumber(date) * 86400 + second_of_day;
    // An instant whose wall reading is `wanted` lies within 15 hours of it (no offset is
    // larger), so it has the offset found 15 hours before or after: try both, earliest first.
    // Inside a skipped stretch neither reads back as `wanted`.
    std::int64_t best = 0;
    bool found = false;
    for (const std::int64_t probe : {wanted - 15 * 3600, wanted, wanted + 15 * 3600}) {
        const std::int64_t candidate = wanted - (WallSeconds(probe) - probe);
        if (WallSeconds(candidate) == wanted && (!found || candidate < best)) {
            best = candidate;
            found = true;
        }
    }
    if (found) return TimeOfSeconds(best);
    // A skipped stretch: the first instant whose wall reading has passed `wanted`, which is
    // where the skip ends. The wall reading rises with the instant across one skip.
    std::int64_t lo = wanted - 86400 - 1, hi = wanted + 86400 + 1;  // reads below, at or above
    while (hi - lo > 1) {
        const std::int64_t mid = lo + (hi - lo) / 2;
        (WallSeconds(mid) >= wanted ? hi : lo) = mid;
    }
    return TimeOfSeconds(hi);
}

std::string LocalIsoText(TBoxTime t) {
    const TLocalTime local = LocalTimeOf(t);
    const int offset = local.utc_offset_s < 0 ? -local.utc_offset_s : local.utc_offset_s;
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d%c%02d:%02d", local.date.year,
                  local.date.month, local.date.day, local.second_of_day / 3600,
                  local.second_of_day / 60 % 60, local.second_of_day % 60,
                  local.utc_offset_s < 0 ? '-' : '+', offset / 3600, offset / 60 % 60);
    return text;
}

TSystemBoxClock::TSystemBoxClock(std::chrono::milliseconds tolerance)
    : tolerance_(tolerance),
      last_wall_(std::chrono::system_clock::now()),
      last_steady_(std::chrono::steady_clock::now()) {}

TBoxTime TSystemBoxClock::Now() {
    return std::chrono::system_clock::now();
}

bool TSystemBoxClock::Stepped() {
    const TBoxTime wall = std::chrono::system_clock::now();
    const auto steady = std::chrono::steady_clock::now();
    const auto wall_advance = wall - last_wall_;
    const auto steady_advance = steady - last_steady_;
    last_wall_ = wall;
    last_steady_ = steady;
    const auto difference = wall_advance - steady_advance;
    return difference > tolerance_ || difference < -tolerance_;
}

bool TTestBoxClock::Stepped() {
    const bool stepped = stepped_;
    stepped_ = false;
    return stepped;
}

void TTestBoxClock::Step(TBoxTime to) {
    now_ = to;
    stepped_ = true;
}

TScopedTimeZone::TScopedTimeZone(const std::string& zone) {
    if (const char* old = std::getenv("TZ")) old_ = old;
    setenv("TZ", zone.c_str(), 1);
    tzset();
}

TScopedTimeZone::~TScopedTimeZone() {
    if (old_)
        setenv("TZ", old_->c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

}  // namespace np
