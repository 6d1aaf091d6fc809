#pragma once
// Random HardwareDevConfig records holding only what a KCF file carries, for the KCF tests.
#include <random>
#include <string>

#include "common/hardware_dev_config.h"

namespace nuvix::test {

// A text of at most 31 UTF-16 units and 63 UTF-8 bytes from ASCII (markup characters and
// "&#x" included), controls, Cyrillic, CJK and characters outside the BMP; never empty.
std::u16string RandomKcfText(std::mt19937& rng);

// A record whose entries beyond its counts are zero, whose cells carry only the fields of
// their kind, and whose editor, date, time, reserved bytes and raw tail are zero.
HardwareDevConfig RandomKcfRecord(std::mt19937& rng);

}  // namespace nuvix::test
