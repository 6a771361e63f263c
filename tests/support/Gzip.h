#pragma once
// gzip bodies made by the test itself, for servers that answer with
// "Content-Encoding: gzip": a page stored as it is (deflate's stored
// blocks), and a bomb of zeros that decodes to about a thousand times its
// size (one dynamic Huffman block in which every 258 zeros cost two bits,
// as zlib's best compression of zeros does).

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace pg::test {

namespace gzip_detail {

// Bits in deflate's order: fields from their lowest bit, Huffman codes from
// their highest.
class BitWriter {
public:
    void Bits(std::uint32_t value, int count) {
        for (int i = 0; i < count; ++i)
            Bit((value >> i) & 1);
    }
    void Code(std::uint32_t code, int length) {
        for (int i = length - 1; i >= 0; --i)
            Bit((code >> i) & 1);
    }
    void Align() {
        if (m_used) {
            m_out.push_back(static_cast<char>(m_byte));
            m_byte = 0;
            m_used = 0;
        }
    }
    void Bytes(std::string_view data) { m_out.append(data); }
    std::string Take() {
        Align();
        return std::move(m_out);
    }

private:
    void Bit(std::uint32_t bit) {
        m_byte |= static_cast<std::uint8_t>(bit << m_used);
        if (++m_used == 8) {
            m_out.push_back(static_cast<char>(m_byte));
            m_byte = 0;
            m_used = 0;
        }
    }
    std::string m_out;
    std::uint8_t m_byte = 0;
    int m_used = 0;
};

inline const std::array<std::uint32_t, 256>& CrcTable() {
    static const std::array<std::uint32_t, 256> table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = n;
            for (int k = 0; k < 8; ++k)
                c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    return table;
}

inline std::uint32_t Crc32(std::string_view data) {
    std::uint32_t c = 0xFFFFFFFFu;
    for (char ch : data)
        c = CrcTable()[(c ^ static_cast<std::uint8_t>(ch)) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

// The CRC-32 of count zero bytes without running over them: a zero byte is
// a linear map of the CRC register, applied count times by squaring.
inline std::uint32_t Crc32OfZeros(std::uint64_t count) {
    using Matrix = std::array<std::uint32_t, 32>;
    auto times = [](const Matrix& m, std::uint32_t v) {
        std::uint32_t sum = 0;
        for (int i = 0; v; v >>= 1, ++i)
            if (v & 1)
                sum ^= m[static_cast<std::size_t>(i)];
        return sum;
    };
    auto square = [&](const Matrix& m) {
        Matrix s{};
        for (std::size_t i = 0; i < 32; ++i)
            s[i] = times(m, m[i]);
        return s;
    };
    Matrix op{}; // one zero bit
    op[0] = 0xEDB88320u;
    for (std::size_t i = 1; i < 32; ++i)
        op[i] = 1u << (i - 1);
    op = square(square(square(op))); // one zero byte
    std::uint32_t c = 0xFFFFFFFFu;
    for (; count; count >>= 1, op = square(op))
        if (count & 1)
            c = times(op, c);
    return c ^ 0xFFFFFFFFu;
}

inline std::string Wrap(std::string deflated, std::uint32_t crc, std::uint64_t size) {
    std::string out("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\xff", 10);
    out += deflated;
    for (std::uint32_t v : {crc, static_cast<std::uint32_t>(size)})
        for (int i = 0; i < 4; ++i)
            out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    return out;
}

} // namespace gzip_detail

// data as a gzip member of stored blocks.
inline std::string GzipStored(std::string_view data) {
    gzip_detail::BitWriter w;
    std::string_view rest = data;
    do {
        const std::size_t n = std::min<std::size_t>(rest.size(), 65535);
        w.Bits(n == rest.size() ? 1 : 0, 1); // last block
        w.Bits(0, 2);                        // stored
        w.Align();
        w.Bits(static_cast<std::uint32_t>(n), 16);
        w.Bits(static_cast<std::uint32_t>(~n & 0xFFFF), 16);
        w.Bytes(rest.substr(0, n));
        rest.remove_prefix(n);
    } while (!rest.empty());
    return gzip_detail::Wrap(w.Take(), gzip_detail::Crc32(data), data.size());
}

// count zero bytes (count >= 1) as a gzip member of one dynamic block whose
// codes are: length 258 "0", literal 0 "10", end of block "11", and the one
// distance, 1, "0".
inline std::string GzipOfZeros(std::uint64_t count) {
    gzip_detail::BitWriter w;
    w.Bits(1, 1);  // last block
    w.Bits(2, 2);  // dynamic Huffman codes
    w.Bits(29, 5); // 286 literal/length codes
    w.Bits(0, 5);  // 1 distance code
    w.Bits(14, 4); // 18 code length codes, in the order below
    // Code length code lengths for 16 17 18 0 8 7 9 6 10 5 11 4 12 3 13 2 14 1:
    // 18 gets "0", 1 gets "10", 2 gets "11".
    const int order[18] = {0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 2};
    for (int length : order)
        w.Bits(static_cast<std::uint32_t>(length), 3);
    auto zeros = [&w](int n) { // n of 11..138 unused codes
        w.Code(0, 1);
        w.Bits(static_cast<std::uint32_t>(n - 11), 7);
    };
    w.Code(3, 2); // literal 0: length 2
    zeros(138);   // literals 1..255 unused
    zeros(117);
    w.Code(3, 2); // 256, end of block: length 2
    zeros(28);    // 257..284 unused
    w.Code(2, 2); // 285, length 258: length 1
    w.Code(2, 2); // distance 1: length 1
    w.Code(2, 2); // literal 0, then copies of it
    std::uint64_t left = count - 1;
    for (; left >= 258; left -= 258)
        w.Bits(0, 2);
    for (; left > 0; --left)
        w.Code(2, 2);
    w.Code(3, 2); // end of block
    return gzip_detail::Wrap(w.Take(), gzip_detail::Crc32OfZeros(count), count);
}

} // namespace pg::test
