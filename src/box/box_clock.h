#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace np {

// An instant of the show box: wall-clock time, since the schedule speaks of local times.
using TBoxTime = std::chrono::system_clock::time_point;

// A calendar date of the local time zone.
struct TLocalDate {
    int year = 1970;
    int month = 1;  // 1 … 12
    int day = 1;    // 1 … 31
    friend auto operator<=>(const TLocalDate&, const TLocalDate&) = default;
};

// Days since 1970-01-01 of a date, and back; any proleptic Gregorian date.
std::int64_t DayNumber(const TLocalDate& date);
TLocalDate DateOfDayNumber(std::int64_t days);
TLocalDate AddDays(const TLocalDate& date, std::int64_t days);
// 0 = Monday … 6 = Sunday.
int Weekday(const TLocalDate& date);
// A real date (2027-02-29 is not).
bool IsValidDate(const TLocalDate& date);

// An instant as the local time zone (the `TZ` environment, else the system's) sees it.
struct TLocalTime {
    TLocalDate date;
    int second_of_day = 0;  // 0 … 86399
    int utc_offset_s = 0;   // east of Greenwich positive
};
TLocalTime LocalTimeOf(TBoxTime t);
// The instant a local date and time of day names, whole seconds. Where the local clock skips
// that time (the spring change), the instant the skip ends; where it passes it twice (the
// autumn change), the first. `second_of_day` may be 86400 (the next day's midnight).
TBoxTime InstantOfLocal(const TLocalDate& date, int second_of_day);
// "2027-01-04T18:00:00+01:00": ISO 8601 local time with its offset, whole seconds.
std::string LocalIsoText(TBoxTime t);

// The box's source of time. Driven by a timer in the server, by hand in tests.
class TBoxClock {
  public:
    virtual ~TBoxClock() = default;
    virtual TBoxTime Now() = 0;
    // True once after the wall clock was set (an NTP step, an operator) since the last call:
    // the driver re-decides at once then, since the box's planned instants moved.
    virtual bool Stepped() = 0;
};

// The system's clock. A step is noticed by comparing the wall clock's advance against the
// steady clock's since the last call.
class TSystemBoxClock : public TBoxClock {
  public:
    // A difference below `tolerance` is drift or a slow wake, not a step.
    explicit TSystemBoxClock(std::chrono::milliseconds tolerance = std::chrono::milliseconds(500));
    TBoxTime Now() override;
    bool Stepped() override;

  private:
    std::chrono::milliseconds tolerance_;
    TBoxTime last_wall_;
    std::chrono::steady_clock::time_point last_steady_;
};

// A clock set and advanced by hand.
class TTestBoxClock : public TBoxClock {
  public:
    explicit TTestBoxClock(TBoxTime start = TBoxTime{}) : now_(start) {}
    TBoxTime Now() override { return now_; }
    bool Stepped() override;
    void Advance(std::chrono::milliseconds by) { now_ += by; }
    // Sets the time as a step of the system clock would: Stepped() reports it.
    void Step(TBoxTime to);
    // Sets the time as if it had run there.
    void Set(TBoxTime to) { now_ = to; }

  private:
    TBoxTime now_;
    bool stepped_ = false;
};

// Sets the process's time zone (`TZ`) for as long as it lives, then puts the old one back.
// For tests and tools: the environment is not safe to change while other threads read it.
class TScopedTimeZone {
  public:
    explicit TScopedTimeZone(const std::string& zone);
    ~TScopedTimeZone();
    TScopedTimeZone(const TScopedTimeZone&) = delete;
    TScopedTimeZone& operator=(const TScopedTimeZone&) = delete;

  private:
    std::optional<std::string> old_;
};

}  // namespace np
