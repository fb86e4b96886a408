/*
 * Splits a time point into UTC calendar fields and a nanosecond remainder, then formats either the
 * RFC 3339 text or the compact stamp; the now_ functions pass system_clock::now.
 */
#include "model/time.hpp"

#include <cstdio>
#include <ctime>

namespace velkin::model {

namespace {

struct Split {
    std::tm tm{};
    long long nanos = 0;  // 0 .. 999'999'999
};

Split split(SystemTime t) {
    using namespace std::chrono;
    auto ns = duration_cast<nanoseconds>(t.time_since_epoch()).count();
    long long secs = ns / 1'000'000'000;
    // Integer division truncates toward zero, so for -1.5 s the quotient is -1 and the remainder
    // -500'000'000; the step below turns this into second -2 plus 500'000'000 ns.
    long long frac = ns % 1'000'000'000;
    if (frac < 0) {  // before 1970: floor to the whole second below
        frac += 1'000'000'000;
        --secs;
    }
    Split s;
    std::time_t tt = static_cast<std::time_t>(secs);
    ::gmtime_r(&tt, &s.tm);
    s.nanos = frac;
    return s;
}

}  // namespace

std::string rfc3339_utc(SystemTime t) {
    Split s = split(t);
    char buf[64];
    // tm_year counts from 1900 and tm_mon from 0, hence the offsets.
    int n = std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d", s.tm.tm_year + 1900, s.tm.tm_mon + 1,
                          s.tm.tm_mday, s.tm.tm_hour, s.tm.tm_min, s.tm.tm_sec);
    std::string out(buf, static_cast<std::size_t>(n));
    if (s.nanos != 0) {
        // The fewest exact digits: 120'000'000 ns gives .120, 120'500'000 gives .120500, and
        // 120'500'001 needs all nine.
        if (s.nanos % 1'000'000 == 0) n = std::snprintf(buf, sizeof buf, ".%03lld", s.nanos / 1'000'000);
        else if (s.nanos % 1'000 == 0) n = std::snprintf(buf, sizeof buf, ".%06lld", s.nanos / 1'000);
        else n = std::snprintf(buf, sizeof buf, ".%09lld", s.nanos);
        out.append(buf, static_cast<std::size_t>(n));
    }
    out += "+00:00";
    return out;
}

std::string now_rfc3339() { return rfc3339_utc(std::chrono::system_clock::now()); }

std::string file_time_stamp(SystemTime t) {
    Split s = split(t);
    char buf[48];
    int n = std::snprintf(buf, sizeof buf, "%04d%02d%02d-%02d%02d%02d", s.tm.tm_year + 1900, s.tm.tm_mon + 1,
                          s.tm.tm_mday, s.tm.tm_hour, s.tm.tm_min, s.tm.tm_sec);
    return std::string(buf, static_cast<std::size_t>(n));
}

std::string now_file_time_stamp() { return file_time_stamp(std::chrono::system_clock::now()); }

}  // namespace velkin::model
