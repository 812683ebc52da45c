// SPDX-License-Identifier: MIT
// Any bytes as the schedule file. The BOM the file starts with, if any, must
// name the document's encoding. The document must give back an untouched
// file unchanged; after storing a schedule, the document and the bytes it
// writes must read back that schedule exactly; storing it once more must not
// change a byte. Any failure aborts, which libFuzzer reports with the input.
#include "profile.h"
#include "schedulefile.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>

namespace {

void check(bool ok, const char *what)
{
    if (!ok) {
        std::fprintf(stderr, "fuzz_schedulefile: %s\n", what);
        std::abort();
    }
}

// The encoding a file's BOM names; a file without one is GBK or UTF-8.
std::optional<Profile::Encoding> bomEncoding(const QByteArray &bytes)
{
    if (bytes.startsWith("\xFF\xFE"))
        return Profile::Encoding::Utf16LE;
    if (bytes.startsWith("\xFE\xFF"))
        return Profile::Encoding::Utf16BE;
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return Profile::Encoding::Utf8;
    return std::nullopt;
}

// The schedule read, with some entries changed by the input's own bytes, so
// that the fuzzer steers which keys a save replaces.
Schedule changed(Schedule schedule, const uint8_t *data, size_t size)
{
    if (size == 0)
        return schedule;
    for (int row = 0; row < kWeekdays; ++row) {
        for (int column = 0; column < kPeriods; ++column) {
            const int index = row * kPeriods + column;
            const int byte = data[size_t(index) % size];
            if (byte & 1)
                schedule[row][column] = QTime(byte % 24, (byte >> 1) % 60, (index * 7 + byte) % 60);
        }
    }
    return schedule;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char *>(data), qsizetype(size));
    Profile profile = Profile::fromBytes(input);
    const std::optional<Profile::Encoding> named = bomEncoding(input);
    check(profile.hasBom() == named.has_value(), "a BOM was missed or made up");
    check(named ? profile.encoding() == *named
                : profile.encoding() == Profile::Encoding::Gbk || profile.encoding() == Profile::Encoding::Utf8,
          "the document's encoding is not the one the file's start names");
    check(profile.toBytes() == input, "an untouched document wrote other bytes");

    const Schedule schedule = changed(scheduleFromProfile(profile), data, size);
    storeSchedule(profile, schedule);
    check(scheduleFromProfile(profile) == schedule, "the document reads back another schedule");

    const QByteArray written = profile.toBytes();
    Profile again = Profile::fromBytes(written);
    check(scheduleFromProfile(again) == schedule, "the written bytes read back another schedule");
    check(again.encoding() == profile.encoding() && again.hasBom() == profile.hasBom()
              && again.lineEnding() == profile.lineEnding(),
          "the written bytes have another encoding, BOM or line ending");

    storeSchedule(again, schedule);
    check(again.toBytes() == written, "storing the same schedule again changed the bytes");
    return 0;
}
