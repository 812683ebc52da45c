// SPDX-License-Identifier: MIT
// Finds the sounds in a recording (raw signed 16-bit mono samples): every
// stretch whose level, in 10 ms windows, stands above a threshold, with
// gaps under 100 ms counted as inside the stretch. Prints each stretch's
// start and length in seconds; with --expect, checks that the stretches are
// exactly one per expected start, each within --within seconds of it and
// 0.4 to 1.5 s long; with --wav, that each holds that WAV's sound (the
// normalised cross-correlation of its samples with the recording, near the
// stretch's start, above 0.7).
//
// usage: chimecheck RECORDING RATE [--threshold F] [--expect S,S,...]
//                   [--within S] [--wav FILE]
// Exits 0 when every check holds, 1 when one does not, 2 on bad usage.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::vector<double> readRaw(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<double> samples(bytes.size() / 2);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const auto lo = static_cast<unsigned char>(bytes[2 * i]);
        const auto hi = static_cast<unsigned char>(bytes[2 * i + 1]);
        samples[i] = static_cast<int16_t>(static_cast<uint16_t>(lo | (hi << 8))) / 32768.0;
    }
    return samples;
}

// The samples of a 16-bit PCM WAV's first channel; empty for anything else.
std::vector<double> readWav(const std::string &path, int *rate)
{
    std::ifstream in(path, std::ios::binary);
    const std::vector<char> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto u16 = [&b](std::size_t at) {
        return unsigned(static_cast<unsigned char>(b[at])) | unsigned(static_cast<unsigned char>(b[at + 1])) << 8;
    };
    const auto u32 = [&](std::size_t at) { return u16(at) | u16(at + 2) << 16; };
    std::vector<double> samples;
    if (b.size() < 44 || std::memcmp(b.data(), "RIFF", 4) != 0)
        return samples;
    unsigned channels = 1;
    for (std::size_t at = 12; at + 8 <= b.size();) {
        const std::string id(b.data() + at, 4);
        const std::size_t length = u32(at + 4);
        if (id == "fmt ") {
            channels = u16(at + 10);
            *rate = int(u32(at + 12));
            if (u16(at + 22) != 16)
                return samples;
        } else if (id == "data") {
            const std::size_t frames = std::min(length, b.size() - at - 8) / (2 * channels);
            for (std::size_t i = 0; i < frames; ++i) {
                const std::size_t p = at + 8 + i * 2 * channels;
                samples.push_back(static_cast<int16_t>(static_cast<uint16_t>(u16(p))) / 32768.0);
            }
            return samples;
        }
        at += 8 + length + (length & 1);
    }
    return samples;
}

std::vector<double> parseList(const std::string &text)
{
    std::vector<double> values;
    std::stringstream in(text);
    std::string item;
    while (std::getline(in, item, ','))
        values.push_back(std::atof(item.c_str()));
    return values;
}

struct Stretch
{
    double start;
    double length;
};

// The best normalised cross-correlation of reference with the recording at
// lags from first to last sample.
double bestMatch(const std::vector<double> &rec, const std::vector<double> &ref, long first, long last)
{
    double refEnergy = 0;
    for (const double v : ref)
        refEnergy += v * v;
    double best = 0;
    for (long lag = std::max(0L, first); lag <= last && lag + long(ref.size()) <= long(rec.size()); ++lag) {
        double dot = 0;
        double energy = 0;
        for (std::size_t i = 0; i < ref.size(); ++i) {
            const double r = rec[std::size_t(lag) + i];
            dot += r * ref[i];
            energy += r * r;
        }
        if (energy > 0)
            best = std::max(best, dot / std::sqrt(energy * refEnergy));
    }
    return best;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: chimecheck RECORDING RATE [--threshold F] [--expect S,...] [--within S] [--wav FILE]\n");
        return 2;
    }
    const std::vector<double> rec = readRaw(argv[1]);
    const int rate = std::atoi(argv[2]);
    double threshold = 0.02;
    double within = 0.5;
    bool checkExpected = false;
    std::vector<double> expected;
    std::string wav;
    for (int i = 3; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--threshold") {
            threshold = std::atof(argv[i + 1]);
        } else if (option == "--expect") {
            checkExpected = true;
            expected = parseList(argv[i + 1]);
        } else if (option == "--within") {
            within = std::atof(argv[i + 1]);
        } else if (option == "--wav") {
            wav = argv[i + 1];
        } else {
            std::fprintf(stderr, "chimecheck: unknown option %s\n", option.c_str());
            return 2;
        }
    }
    if (rate <= 0)
        return 2;

    const std::size_t window = std::size_t(rate) / 100;
    const double windowSecs = double(window) / rate;
    std::vector<Stretch> stretches;
    double lastLoud = -1;
    for (std::size_t at = 0; at + window <= rec.size(); at += window) {
        double sum = 0;
        for (std::size_t i = at; i < at + window; ++i)
            sum += rec[i] * rec[i];
        const double rms = std::sqrt(sum / double(window));
        if (rms < threshold)
            continue;
        const double t = double(at) / rate;
        if (!stretches.empty() && t - lastLoud < 0.1)
            stretches.back().length = t + windowSecs - stretches.back().start;
        else
            stretches.push_back({t, windowSecs});
        lastLoud = t;
    }
    std::printf("recording %.2f s, %zu sounds above %.3f:\n", double(rec.size()) / rate, stretches.size(), threshold);
    for (const Stretch &s : stretches)
        std::printf("  at %.3f s, %.3f s long\n", s.start, s.length);

    bool ok = true;
    if (checkExpected) {
        if (stretches.size() != expected.size()) {
            std::printf("expected %zu sounds\n", expected.size());
            ok = false;
        }
        for (std::size_t i = 0; i < std::min(stretches.size(), expected.size()); ++i) {
            const Stretch &s = stretches[i];
            if (std::fabs(s.start - expected[i]) > within) {
                std::printf("sound %zu at %.3f s, expected at %.3f s (within %.2f s)\n", i + 1, s.start, expected[i], within);
                ok = false;
            }
            if (s.length < 0.4 || s.length > 1.5) {
                std::printf("sound %zu lasts %.3f s, not 0.4 to 1.5 s\n", i + 1, s.length);
                ok = false;
            }
        }
    }
    if (!wav.empty()) {
        int wavRate = 0;
        const std::vector<double> ref = readWav(wav, &wavRate);
        if (ref.empty() || wavRate != rate) {
            std::printf("%s is no 16-bit WAV at %d Hz\n", wav.c_str(), rate);
            return 1;
        }
        for (std::size_t i = 0; i < stretches.size(); ++i) {
            const long start = long(stretches[i].start * rate);
            const double match = bestMatch(rec, ref, start - rate / 4, start + rate / 4);
            std::printf("sound %zu matches %s: %.3f\n", i + 1, wav.c_str(), match);
            if (match < 0.7)
                ok = false;
        }
    }
    std::printf("%s\n", ok ? "as expected" : "NOT as expected");
    return ok ? 0 : 1;
}
