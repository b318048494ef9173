// Base64 encoding and decoding of 1 KiB, 64 KiB and 1 MiB beside OpenSSL's line-breaking codec
// (64-character lines), GLib's (line breaks on) and memcpy of the same bytes, in one run.
//
// Every contender is timed as its own benchmark. The codec's benchmarks also report, as counters,
// their speed as a multiple of each baseline's (xOpenSSL, xGLib) and as a share of memcpy's
// (memcpyShare). Those ratios come from timings taken back to back in this run with the same
// method for both sides (the best of several batches), so that a busy shared machine disturbs
// them as little as it can. Speeds are in bytes of binary data per second throughout.
//
// Targets: the fastest path encodes at least 3x as fast as OpenSSL's line-breaking encoder and
// decodes at least 5x as fast as OpenSSL's decoder and 2x as fast as GLib's; the scalar path at
// least 2x (encoding) and 5x (decoding) OpenSSL's.
#include "Common/Base64.h"
#include "Common/Base64Paths.h"

#include <benchmark/benchmark.h>
#include <glib.h>
#include <openssl/evp.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

using zb::base64::Base64Path;

enum class Operation { Encode, Decode };
enum class Contender { ZbBest, ZbScalar, OpenSSL, GLib, Memcpy };

constexpr int kLineLength = 64;

// The bytes of one size, their text (the codec's own output, CR LF line ends) and room for
// every contender's output.
struct Sample {
    std::vector<unsigned char> bytes;
    std::string text;
    std::vector<char> encoded;
    std::vector<unsigned char> decoded;
};

Sample& SampleOfSize(size_t size) {
    static std::map<size_t, Sample> samples;
    auto [entry, inserted] = samples.try_emplace(size);
    Sample& sample = entry->second;
    if (inserted) {
        std::mt19937 random(static_cast<unsigned>(size));
        sample.bytes.resize(size);
        for (unsigned char& byte : sample.bytes)
            byte = static_cast<unsigned char>(random());
        size_t length = Base64EstimateEncodedDataSize(size, kLineLength);
        sample.text.resize(length);
        if (!Base64EncodeData(sample.bytes.data(), size, sample.text.data(), &length, kLineLength))
            std::abort();
        sample.text.resize(length);
        sample.encoded.resize(size * 2 + 256); // more than any contender's lines take
        sample.decoded.resize(Base64EstimateDecodedDataSize(sample.text.size()) + 256);
    }
    return sample;
}

// One run of a contender on a sample; returns the length of its output.
size_t RunOnce(Operation operation, Contender contender, Sample& s) {
    std::vector<char>& encoded = s.encoded;
    std::vector<unsigned char>& decoded = s.decoded;
    size_t length = 0;
    switch (contender) {
    case Contender::ZbBest:
    case Contender::ZbScalar: {
        const Base64Path path = contender == Contender::ZbScalar ? Base64Path::Scalar
                                : zb::base64::Base64PathAvailable(Base64Path::Avx2)
                                    ? Base64Path::Avx2
                                    : Base64Path::Scalar;
        if (operation == Operation::Encode) {
            length = encoded.size();
            zb::base64::Base64EncodeDataOnPath(path, s.bytes.data(), s.bytes.size(), encoded.data(),
                                               &length, kLineLength);
        } else {
            length = Base64EstimateDecodedDataSize(s.text.size());
            zb::base64::Base64DecodeDataOnPath(path, s.text.data(), s.text.size(), decoded.data(),
                                               &length);
        }
        break;
    }
    case Contender::OpenSSL: {
        static EVP_ENCODE_CTX* context = EVP_ENCODE_CTX_new();
        int part = 0;
        if (operation == Operation::Encode) {
            auto* out = reinterpret_cast<unsigned char*>(encoded.data());
            EVP_EncodeInit(context);
            if (EVP_EncodeUpdate(context, out, &part, s.bytes.data(),
                                 static_cast<int>(s.bytes.size())) != 1)
                std::abort();
            length = static_cast<size_t>(part);
            EVP_EncodeFinal(context, out + length, &part);
        } else {
            EVP_DecodeInit(context);
            if (EVP_DecodeUpdate(context, decoded.data(), &part,
                                 reinterpret_cast<const unsigned char*>(s.text.data()),
                                 static_cast<int>(s.text.size())) < 0)
                std::abort();
            length = static_cast<size_t>(part);
            if (EVP_DecodeFinal(context, decoded.data() + length, &part) != 1)
                std::abort();
        }
        length += static_cast<size_t>(part);
        break;
    }
    case Contender::GLib: {
        gint state = 0;
        guint save = 0;
        if (operation == Operation::Encode) {
            gint encodeSave = 0;
            length = g_base64_encode_step(s.bytes.data(), s.bytes.size(), TRUE, encoded.data(),
                                          &state, &encodeSave);
            length += g_base64_encode_close(TRUE, encoded.data() + length, &state, &encodeSave);
        } else {
            length =
                g_base64_decode_step(s.text.data(), s.text.size(), decoded.data(), &state, &save);
        }
        break;
    }
    case Contender::Memcpy:
        std::memcpy(decoded.data(), s.bytes.data(), s.bytes.size());
        length = s.bytes.size();
        break;
    }
    benchmark::DoNotOptimize(encoded.data());
    benchmark::DoNotOptimize(decoded.data());
    benchmark::ClobberMemory();
    return length;
}

// Every contender must give the sample's bytes back, else its timing means nothing.
void CheckDecoders(Sample& s) {
    for (Contender contender :
         {Contender::ZbBest, Contender::ZbScalar, Contender::OpenSSL, Contender::GLib}) {
        const size_t length = RunOnce(Operation::Decode, contender, s);
        if (length != s.bytes.size() ||
            std::memcmp(s.decoded.data(), s.bytes.data(), length) != 0) {
            std::fprintf(stderr, "decoder %d gives wrong bytes\n", static_cast<int>(contender));
            std::abort();
        }
    }
}

// Seconds per run: the best of several batches of about 2 ms each.
double SecondsPerRun(Operation operation, Contender contender, size_t size) {
    static std::map<std::tuple<Operation, Contender, size_t>, double> timings;
    const auto key = std::make_tuple(operation, contender, size);
    if (auto found = timings.find(key); found != timings.end())
        return found->second;
    Sample& sample = SampleOfSize(size);
    using Clock = std::chrono::steady_clock;
    auto timeBatch = [&](size_t runs) {
        const auto start = Clock::now();
        for (size_t run = 0; run < runs; ++run)
            RunOnce(operation, contender, sample);
        return std::chrono::duration<double>(Clock::now() - start).count();
    };
    size_t runs = 1;
    while (timeBatch(runs) < 0.002)
        runs *= 2;
    double best = 1e30;
    for (int batch = 0; batch < 15; ++batch)
        best = std::min(best, timeBatch(runs) / static_cast<double>(runs));
    timings.emplace(key, best);
    return best;
}

void Measure(benchmark::State& state, Operation operation, Contender contender) {
    const size_t size = static_cast<size_t>(state.range(0));
    Sample& sample = SampleOfSize(size);
    if (operation == Operation::Decode)
        CheckDecoders(sample);
    for (auto _ : state)
        RunOnce(operation, contender, sample);
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(size));
    if (contender != Contender::ZbBest && contender != Contender::ZbScalar)
        return;
    const double ours = SecondsPerRun(operation, contender, size);
    state.counters["xOpenSSL"] = SecondsPerRun(operation, Contender::OpenSSL, size) / ours;
    state.counters["xGLib"] = SecondsPerRun(operation, Contender::GLib, size) / ours;
    state.counters["memcpyShare"] = SecondsPerRun(operation, Contender::Memcpy, size) / ours;
}

void RegisterAll() {
    const std::pair<const char*, Operation> operations[] = {{"Encode", Operation::Encode},
                                                            {"Decode", Operation::Decode}};
    const std::pair<const char*, Contender> contenders[] = {{"Zb", Contender::ZbBest},
                                                            {"ZbScalar", Contender::ZbScalar},
                                                            {"OpenSSL", Contender::OpenSSL},
                                                            {"GLib", Contender::GLib},
                                                            {"memcpy", Contender::Memcpy}};
    for (const auto& [operationName, operation] : operations) {
        for (const auto& [contenderName, contender] : contenders) {
            const std::string name = std::string("Base64") + operationName + "/" + contenderName;
            benchmark::RegisterBenchmark(name.c_str(), Measure, operation, contender)
                ->Arg(1 << 10)
                ->Arg(64 << 10)
                ->Arg(1 << 20);
        }
    }
}

} // namespace

int main(int argc, char** argv) {
    std::printf("Base64 fastest path: %s\n",
                zb::base64::Base64PathAvailable(Base64Path::Avx2) ? "AVX2" : "scalar");
    RegisterAll();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
