#pragma once
// Bodies in the content codings the client decodes, made by the libraries'
// own encoders, and br and zstd bombs of zeros (Gzip.h has gzip's).

#include <brotli/encode.h>
#include <zlib.h>
#include <zstd.h>

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace pg::test {

// windowBits as zlib takes them: 15 for deflate's zlib form, -15 for raw
// deflate, 31 for gzip.
inline std::string Deflated(std::string_view data, int windowBits) {
    z_stream z{};
    if (deflateInit2(&z, 6, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2");
    std::string out(deflateBound(&z, static_cast<uLong>(data.size())), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    const int rc = deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    if (rc != Z_STREAM_END)
        throw std::runtime_error("deflate");
    return out;
}

inline std::string Gzip(std::string_view data) {
    return Deflated(data, 31);
}

// lgwin: the window's bits, 24 for the largest standard window (16 MB).
inline std::string Brotli(std::string_view data, int lgwin = BROTLI_DEFAULT_WINDOW) {
    std::string out(BrotliEncoderMaxCompressedSize(data.size()), '\0');
    std::size_t size = out.size();
    if (!BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, lgwin, BROTLI_MODE_TEXT, data.size(),
                               reinterpret_cast<const std::uint8_t*>(data.data()), &size,
                               reinterpret_cast<std::uint8_t*>(out.data())))
        throw std::runtime_error("brotli");
    out.resize(size);
    return out;
}

inline std::string Zstd(std::string_view data) {
    std::string out(ZSTD_compressBound(data.size()), '\0');
    const std::size_t size = ZSTD_compress(out.data(), out.size(), data.data(), data.size(), 3);
    if (ZSTD_isError(size))
        throw std::runtime_error("zstd");
    out.resize(size);
    return out;
}

// count zeros in br, by default with the largest standard window (16 MB),
// the most a stream may ask a decoder to hold: about a fifth of a MB per GB.
inline std::string BrotliOfZeros(std::uint64_t count, int lgwin = BROTLI_MAX_WINDOW_BITS) {
    BrotliEncoderState* s = BrotliEncoderCreateInstance(nullptr, nullptr, nullptr);
    BrotliEncoderSetParameter(s, BROTLI_PARAM_QUALITY, 1);
    BrotliEncoderSetParameter(s, BROTLI_PARAM_LGWIN, static_cast<std::uint32_t>(lgwin));
    const std::vector<std::uint8_t> zeros(1 << 20);
    std::vector<std::uint8_t> piece(1 << 16);
    std::string out;
    for (std::uint64_t left = count;;) {
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, zeros.size()));
        std::size_t availIn = n;
        const std::uint8_t* nextIn = zeros.data();
        const auto op = left > n ? BROTLI_OPERATION_PROCESS : BROTLI_OPERATION_FINISH;
        do {
            std::size_t availOut = piece.size();
            std::uint8_t* nextOut = piece.data();
            if (!BrotliEncoderCompressStream(s, op, &availIn, &nextIn, &availOut, &nextOut,
                                             nullptr))
                throw std::runtime_error("brotli");
            out.append(reinterpret_cast<char*>(piece.data()), piece.size() - availOut);
        } while (availIn > 0 || BrotliEncoderHasMoreOutput(s));
        left -= n;
        if (op == BROTLI_OPERATION_FINISH && BrotliEncoderIsFinished(s))
            break;
    }
    BrotliEncoderDestroyInstance(s);
    return out;
}

// count zeros (a multiple of 128 KB) as one zstd frame of RLE blocks of
// 128 KB, four bytes each: about 32 KB per GB. Its window is 2^windowLog
// bytes (10 to 23), by default the largest the client takes (8 MB), which a
// decoder holds whatever the blocks are.
inline std::string ZstdOfZeros(std::uint64_t count, int windowLog = 23) {
    constexpr std::uint32_t kBlock = 128 * 1024;
    // Magic, a descriptor with no size, checksum or dictionary, and the
    // window's exponent.
    std::string out("\x28\xb5\x2f\xfd\x00", 5);
    out.push_back(static_cast<char>((windowLog - 10) << 3));
    for (std::uint64_t left = count; left > 0; left -= kBlock) {
        const std::uint32_t last = left <= kBlock ? 1 : 0;
        const std::uint32_t header = last | (1u << 1) | (kBlock << 3); // RLE
        for (int i = 0; i < 3; ++i)
            out.push_back(static_cast<char>((header >> (8 * i)) & 0xFF));
        out.push_back('\0');
    }
    return out;
}

} // namespace pg::test
