#pragma once
// Local date and time as packed decimal numbers, and the millisecond clock.
#include <cstdint>
#include <ctime>

namespace nuvix {

// Reads the local time. Writes year*10000 + month*100 + day to *date when date is given and
// returns hour*10000 + minute*100 + second.
uint32_t GetLocalDateTime(uint32_t* date);

// The same packing for a given broken-down time (tm_year from 1900, tm_mon from 0).
uint32_t GetLocalDateTime(const std::tm& local, uint32_t* date);

// Milliseconds of the monotonic clock (CLOCK_MONOTONIC); never goes backwards.
uint64_t NowMilliseconds();

}  // namespace nuvix
