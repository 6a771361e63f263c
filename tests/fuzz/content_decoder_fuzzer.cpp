// Any bytes as a compressed body: the first byte picks the Content-Encoding
// (one coding or a list), the second how the body arrives (the size of its
// pieces) and how much the reader asks for at a time; the rest is the body.
// Whatever it holds, each call gives at most what was asked, a call either
// takes input or gives output (no reader is left spinning), the body is kept
// with the same bytes, or refused, whatever the pieces, and only
// CHttpException reports a fault.

#include "FuzzCheck.h"

#include "platform/ContentDecoder.h"
#include "platform/Http.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

using namespace pg;

namespace {

const char* const kCodings[] = {"gzip", "deflate", "br", "zstd", "gzip, br", "zstd, deflate"};

// Past this the body is a bomb, and what follows adds nothing new.
constexpr std::size_t kMaxOutput = 1 << 22;

struct Outcome {
    std::string output;
    bool failed = false;
    bool ended = false;
};

Outcome Decode(const char* codings, std::string_view body, std::size_t piece, std::size_t ask) {
    Outcome o;
    std::vector<char> buffer(ask);
    try {
        auto decoder = MakeContentDecoder(codings);
        PG_FUZZ_CHECK(decoder != nullptr);
        while (o.output.size() < kMaxOutput) {
            const bool last = body.size() <= piece;
            std::string_view in = body.substr(0, piece);
            body.remove_prefix(in.size());
            for (;;) {
                const std::size_t before = in.size();
                const std::size_t n = decoder->Decode(in, buffer.data(), ask);
                PG_FUZZ_CHECK(n <= ask);
                PG_FUZZ_CHECK(in.size() <= before);
                o.output.append(buffer.data(), n);
                if (o.output.size() >= kMaxOutput)
                    break;
                if (n == 0 && in.empty())
                    break;
                PG_FUZZ_CHECK(n > 0 || in.size() < before);
            }
            if (last)
                break;
        }
        o.ended = decoder->Ended();
    } catch (const CHttpException&) {
        o.failed = true;
    }
    return o;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2 || size > kFuzzMaxInput)
        return 0;
    const char* codings = kCodings[data[0] % std::size(kCodings)];
    const std::size_t piece = 1 + data[1] % 64;
    const std::size_t ask = 1 + (data[1] >> 6) * 1000;
    const std::string_view body(reinterpret_cast<const char*>(data) + 2, size - 2);
    const Outcome pieces = Decode(codings, body, piece, ask);
    const Outcome whole = Decode(codings, body, body.size() + 1, 65536);
    if (pieces.output.size() >= kMaxOutput || whole.output.size() >= kMaxOutput)
        return 0;
    // What the copier does with the body is the same: it keeps the body
    // when every stream ended, with the same bytes, and fails the fetch
    // otherwise, for a fault or for a body cut short alike. (Where a
    // corrupt stream is seen may depend on the pieces: the library tells
    // some faults only once it has enough bytes, and reads a cut one as
    // wanting more.)
    const bool keptPieces = !pieces.failed && pieces.ended;
    const bool keptWhole = !whole.failed && whole.ended;
    const bool same = keptPieces == keptWhole && (!keptPieces || pieces.output == whole.output);
    if (!same) {
        std::fprintf(stderr, "%s: in pieces of %zu (asked %zu): %zu bytes%s%s; whole: %zu%s%s\n",
                     codings, piece, ask, pieces.output.size(), pieces.failed ? ", failed" : "",
                     pieces.ended ? ", ended" : "", whole.output.size(),
                     whole.failed ? ", failed" : "", whole.ended ? ", ended" : "");
        PG_FUZZ_CHECK(false);
    }
    return 0;
}
