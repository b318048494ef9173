// The walk of the vector kernels (internal to StringKernelSse2.cpp and StringKernelAvx2.cpp).
//
// Each unit instantiates ReplaceWithVectors with a type of its own anonymous namespace that
// gives its vectors, so every instantiation is the unit's own, compiled for its instruction set:
//   using Vector = ...;                             one vector of kLanes characters
//   static constexpr size_t kLanes;
//   static Vector Load(const Char*), Splat(Char), Equal(Vector, Vector), And(Vector, Vector),
//                 Or(Vector, Vector);
//   static void Store(Char*, Vector);
//   static uint64_t Lanes(Vector);                  bit i set where lane i is all ones
//   static bool None(Vector);                       no bit set
//
// The text is walked in blocks of up to 64 candidates at fixed steps. A block's candidates are
// one mask, found from its own characters alone, so the search of a block never waits for the
// occurrences before it; only the copies follow the occurrences. A block's text is copied after
// its occurrences, with the shift they leave, by vector moves that may reach past the block (the
// next block's moves and the replacements overwrite what lies past the run so far). Between
// occurrences, spans of 128 bytes without a single first character are moved as they were
// loaded. The last blocks, where a vector would read past the text, go to the scalar kernel.
#pragma once

#include "Common/StringKernels.h"

#include <cstddef>
#include <cstdint>

// The loops over a block's vectors run a fixed number of times; unrolled, their vectors stay in
// registers.
#define ZB_UNROLL _Pragma("GCC unroll 8")

namespace StringLibrary::Detail {

// kExact: the run compares exactly (and so is filtered from its first character on); kPairs:
// each place of the filter admits two characters.
template <class Vectors, typename Char, bool kExact, bool kPairs>
ReplaceStop ReplaceInBlocks(ReplaceRun<Char>& run) {
    using Vector = typename Vectors::Vector;
    constexpr size_t kLanes = Vectors::kLanes;
    constexpr size_t kVectors = 64 / kLanes < 4 ? 64 / kLanes : 4;
    constexpr size_t kBlock = kVectors * kLanes;
    constexpr size_t kSpan = kBlock * sizeof(Char) >= 128 ? kBlock : 128 / sizeof(Char);
    constexpr size_t kSpanVectors = kSpan / kLanes;
    static_assert(kBlock <= 64 && kSpan % kBlock == 0);

    const Char* const text = run.text;
    Char* const out = run.out;
    const size_t n = run.n;
    const size_t m = run.m;
    const size_t r = run.r;
    const size_t key = run.key;
    const bool grows = r > m;
    const size_t firstAt = kExact ? 0 : run.firstAt;
    const size_t lastAt = run.lastAt;
    const Vector first0 = Vectors::Splat(run.firstChars[0]);
    const Vector first1 = Vectors::Splat(run.firstChars[1]);
    const Vector last0 = Vectors::Splat(run.lastChars[0]);
    const Vector last1 = Vectors::Splat(run.lastChars[1]);

    // A replacement of one vector or less is stored whole, from a copy padded to a vector.
    Char padded[kLanes] = {};
    if (r <= kLanes) {
        for (size_t i = 0; i < r; ++i)
            padded[i] = run.replacement[i];
    }
    const Vector replacement = Vectors::Load(padded);
    // A key of up to a block's vectors is compared by vectors, exactly; a folded run compares
    // character by character only where they find a difference.
    const size_t keyVectors = key <= kBlock ? (key + kLanes - 1) / kLanes : 0;
    Char keyPadded[kBlock] = {};
    if (keyVectors != 0) {
        for (size_t i = 0; i < key; ++i)
            keyPadded[i] = run.pattern[i];
    }
    const auto sameVectors = [&](const Char* at) {
        for (size_t v = 0; v < keyVectors; ++v) {
            const size_t lanes = key - v * kLanes;
            const uint64_t wanted = lanes >= kLanes ? (uint64_t{1} << (kLanes - 1) << 1) - 1
                                                    : (uint64_t{1} << lanes) - 1;
            const Vector same = Vectors::Equal(Vectors::Load(at + v * kLanes),
                                               Vectors::Load(keyPadded + v * kLanes));
            if ((Vectors::Lanes(same) & wanted) != wanted)
                return false;
        }
        return true;
    };
    const auto isOccurrence = [&](const Char* at) {
        if constexpr (kExact) {
            if (key <= 2)
                return true;
            if (keyVectors != 0)
                return sameVectors(at);
        } else {
            if (keyVectors != 0 && sameVectors(at))
                return true;
        }
        return KeyMatches<Vectors>(run, at);
    };

    size_t from = run.from;
    size_t written = run.written;
    size_t copied = run.copied;
    size_t comparedInVain = run.comparedInVain;
    size_t block = run.scan > from ? run.scan : from;
    // The moves of a block start at `copied`, which never lies before the block.
    if (copied < block) {
        CopyRun(out + written + (copied - from), text + copied, (block - copied) * sizeof(Char));
        copied = block;
    }
    const auto save = [&](size_t scan) {
        run.from = from;
        run.written = written;
        run.copied = copied;
        run.comparedInVain = comparedInVain;
        run.scan = scan;
    };
    const auto move = [&](size_t at) {
        Vectors::Store(out + written + (at - from), Vectors::Load(text + at));
    };

    // Every read of a block, of its copies and of its occurrences lies within the text and the
    // buffer while a span, a block and the pattern fit in what is left.
    const size_t reach = kSpan + kBlock + m;
    while (n >= reach && block <= n - reach) {
        // Between occurrences `copied` stands at the block (see below): each span is moved as it
        // was loaded, and looked at for the filter's first characters. Those are the candidates'
        // characters at firstAt, so a span without one clears the candidates from firstAt before
        // it to firstAt before its end, and the blocks go on from the first candidate not cleared.
        if (copied == block) {
            const size_t entry = block;
            Char* to = out + written + (block - from);
            const size_t lastSpan = n - reach;
            bool found = false;
            do {
                const Char* const at = text + block;
                const auto moveAndFind = [&](size_t v) {
                    const Vector loaded = Vectors::Load(at + v * kLanes);
                    Vectors::Store(to + v * kLanes, loaded);
                    const Vector isFirst = Vectors::Equal(loaded, first0);
                    if constexpr (kPairs)
                        return Vectors::Or(isFirst, Vectors::Equal(loaded, first1));
                    else
                        return isFirst;
                };
                Vector any = moveAndFind(0);
                ZB_UNROLL
                for (size_t v = 1; v < kSpanVectors; ++v)
                    any = Vectors::Or(any, moveAndFind(v));
                if (!Vectors::None(any)) {
                    found = true;
                    break;
                }
                to += kSpan;
                block += kSpan;
            } while (block <= lastSpan);
            copied = found ? block + kSpan : block;
            block = block - entry >= firstAt ? block - firstAt : entry;
            if (!found)
                break;
        }

        uint64_t candidates = 0;
        ZB_UNROLL
        for (size_t v = 0; v < kVectors; ++v) {
            const Vector atFirst = Vectors::Load(text + block + firstAt + v * kLanes);
            const Vector atLast = Vectors::Load(text + block + lastAt + v * kLanes);
            Vector isFirst = Vectors::Equal(atFirst, first0);
            Vector isLast = Vectors::Equal(atLast, last0);
            if constexpr (kPairs) {
                isFirst = Vectors::Or(isFirst, Vectors::Equal(atFirst, first1));
                isLast = Vectors::Or(isLast, Vectors::Equal(atLast, last1));
            }
            candidates |= Vectors::Lanes(Vectors::And(isFirst, isLast)) << (v * kLanes);
        }
        // Candidates inside the occurrence before are no candidates.
        if (from > block)
            candidates = from - block >= kBlock ? 0 : candidates & (~uint64_t{0} << (from - block));
        while (candidates != 0) {
            const size_t p = block + static_cast<size_t>(__builtin_ctzll(candidates));
            candidates &= candidates - 1;
            if (!isOccurrence(text + p)) {
                if constexpr (kExact) {
                    comparedInVain += key;
                    if (comparedInVain > 4 * (p + 1) + 4096) {
                        save(p + 1);
                        return ReplaceStop::kFalseCandidates;
                    }
                }
                continue;
            }
            if (grows && r - m > run.capacity - (written + (n - from))) {
                save(p);
                return ReplaceStop::kNeedsRoom;
            }
            for (size_t at = copied; at < p; at += kLanes)
                move(at);
            if (r <= kLanes)
                Vectors::Store(out + written + (p - from), replacement);
            else
                CopyRun(out + written + (p - from), run.replacement, r * sizeof(Char));
            written += p - from + r;
            from = p + m;
            copied = from;
            candidates = from - block >= kBlock ? 0 : candidates & (~uint64_t{0} << (from - block));
        }
        // The rest of the block. Where no occurrence reaches into it, its moves start at the
        // block itself (what they move again lies there already at the same shift), so that
        // `copied` stands at the next block.
        block += kBlock;
        if (copied < block) {
            const size_t start = from + kBlock <= block ? block - kBlock : copied;
            ZB_UNROLL
            for (size_t v = 0; v < kVectors; ++v)
                move(start + v * kLanes);
            copied = start + kBlock;
        }
    }
    save(block);
    return ReplaceScalar(run);
}

// ReplaceInBlocks for the run: exact, or folded with one or two characters at each place of
// its filter. A folded run without a filter looks at every position, as the scalar kernel does.
template <class Vectors, typename Char>
ReplaceStop ReplaceWithVectors(ReplaceRun<Char>& run) {
    if (run.folded == nullptr)
        return ReplaceInBlocks<Vectors, Char, true, false>(run);
    if (!run.filtered)
        return ReplaceScalar(run);
    if (run.firstChars[0] == run.firstChars[1] && run.lastChars[0] == run.lastChars[1])
        return ReplaceInBlocks<Vectors, Char, false, false>(run);
    return ReplaceInBlocks<Vectors, Char, false, true>(run);
}

} // namespace StringLibrary::Detail

#undef ZB_UNROLL
