#include "platform/ContentDecoder.h"

#include "platform/Http.h"
#include "platform/Text.h"

#include <brotli/decode.h>
#include <zlib.h>
#include <zstd.h>
#include <zstd_errors.h>

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace pg {
namespace {

[[noreturn]] void Corrupt() {
    throw CHttpException("bad content encoding");
}

// A coding of the list. Closed: it takes no more input, and what comes is
// dropped unread (and undecoded, when it is another coding's output).
class CStage : public CContentDecoder {
public:
    virtual bool Closed() const = 0;
};

// gzip and deflate through zlib. A gzip member may be followed by another;
// deflate is one stream, with zlib's header as the standard wants or raw as
// some servers send it, told apart by its first two bytes.
class CZlibStage final : public CStage {
public:
    explicit CZlibStage(bool gzip) : m_bGzip(gzip) {}
    ~CZlibStage() override {
        if (m_bStarted)
            inflateEnd(&m_z);
    }
    CZlibStage(const CZlibStage&) = delete;
    CZlibStage& operator=(const CZlibStage&) = delete;

    std::size_t Decode(std::string_view& in, char* out, std::size_t max) override {
        if (m_bClosed) {
            in.remove_prefix(in.size());
            return 0;
        }
        if (!m_bStarted && !Start(in))
            return 0;
        if (!m_head.empty()) {
            std::string_view head = m_head;
            const std::size_t n = Inflate(head, out, max);
            m_head.erase(0, m_head.size() - head.size());
            if (n > 0 || !m_head.empty())
                return n;
        }
        return Inflate(in, out, max);
    }
    bool Ended() const override { return m_bMemberDone || m_bClosed; }
    bool Closed() const override { return m_bClosed; }

private:
    // Opens zlib once the format is known; false while it is not.
    bool Start(std::string_view& in) {
        int bits = 16 + MAX_WBITS; // gzip only
        if (!m_bGzip) {
            const std::size_t take = std::min<std::size_t>(2 - m_head.size(), in.size());
            m_head.append(in.substr(0, take));
            in.remove_prefix(take);
            if (m_head.size() < 2)
                return false;
            const auto cmf = static_cast<unsigned char>(m_head[0]);
            const auto flg = static_cast<unsigned char>(m_head[1]);
            const bool zlib = (cmf & 0x0F) == Z_DEFLATED && (cmf * 256u + flg) % 31 == 0;
            bits = zlib ? MAX_WBITS : -MAX_WBITS;
        }
        const int rc = inflateInit2(&m_z, bits);
        if (rc == Z_MEM_ERROR)
            throw std::bad_alloc();
        if (rc != Z_OK)
            Corrupt();
        m_bStarted = true;
        return true;
    }

    std::size_t Inflate(std::string_view& in, char* out, std::size_t max) {
        for (;;) {
            if (m_bMemberDone) {
                if (in.empty())
                    return 0;
                if (!m_bGzip) {
                    m_bClosed = true;
                    in.remove_prefix(in.size());
                    return 0;
                }
                // Perhaps another member; inflate says at its first bytes.
                if (inflateReset(&m_z) != Z_OK)
                    Corrupt();
                m_bMemberDone = false;
                m_bNextMember = true;
            }
            m_z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
            m_z.avail_in = static_cast<uInt>(std::min<std::size_t>(in.size(), UINT_MAX));
            m_z.next_out = reinterpret_cast<Bytef*>(out);
            m_z.avail_out = static_cast<uInt>(std::min<std::size_t>(max, UINT_MAX));
            const uInt room = m_z.avail_out;
            const int rc = inflate(&m_z, Z_NO_FLUSH);
            in.remove_prefix(in.size() - m_z.avail_in);
            const std::size_t produced = room - m_z.avail_out;
            if (rc == Z_STREAM_END) {
                m_bMemberDone = true;
                m_bNextMember = false;
                if (produced > 0)
                    return produced;
                continue;
            }
            if (rc == Z_DATA_ERROR && m_bNextMember && m_z.total_out == 0) {
                // No member follows the last one: bytes after the end.
                m_bClosed = true;
                in.remove_prefix(in.size());
                return 0;
            }
            if (rc == Z_MEM_ERROR)
                throw std::bad_alloc();
            if (rc != Z_OK && rc != Z_BUF_ERROR)
                Corrupt();
            return produced;
        }
    }

    const bool m_bGzip;
    z_stream m_z{};
    bool m_bStarted = false;
    std::string m_head;         // deflate's first bytes, until its format is known
    bool m_bMemberDone = false; // a member has ended and no byte of the next has come
    bool m_bNextMember = false; // the bytes being read follow an ended member
    bool m_bClosed = false;
};

// Brotli's memory is held to a budget, through its allocator, as zstd's
// window is held to 8 MB: room for an 8 MB window while it grows from 4 MB
// (both are held for a moment) and for its tables, so that five workers
// decoding at once stay bounded. A stream that needs a larger window (a
// standard one may ask for 16 MB) fails as a bad one.
constexpr std::size_t kBrotliBudget = std::size_t{16} << 20;

class CBrotliStage final : public CStage {
public:
    CBrotliStage() : m_state(BrotliDecoderCreateInstance(&Allocate, &Release, this)) {
        if (!m_state)
            throw std::bad_alloc();
    }
    ~CBrotliStage() override { BrotliDecoderDestroyInstance(m_state); }
    CBrotliStage(const CBrotliStage&) = delete;
    CBrotliStage& operator=(const CBrotliStage&) = delete;

    std::size_t Decode(std::string_view& in, char* out, std::size_t max) override {
        if (m_bDone) {
            in.remove_prefix(in.size());
            return 0;
        }
        std::size_t availIn = in.size();
        const auto* nextIn = reinterpret_cast<const std::uint8_t*>(in.data());
        std::size_t availOut = max;
        auto* nextOut = reinterpret_cast<std::uint8_t*>(out);
        const BrotliDecoderResult rc =
            BrotliDecoderDecompressStream(m_state, &availIn, &nextIn, &availOut, &nextOut, nullptr);
        in.remove_prefix(in.size() - availIn);
        if (rc == BROTLI_DECODER_RESULT_ERROR) {
            if (!AllocationFailed(BrotliDecoderGetErrorCode(m_state)) || m_bOverBudget)
                Corrupt();
            throw std::bad_alloc();
        }
        if (rc == BROTLI_DECODER_RESULT_SUCCESS) {
            m_bDone = true;
            in.remove_prefix(in.size());
        }
        return max - availOut;
    }
    bool Ended() const override { return m_bDone; }
    bool Closed() const override { return m_bDone; }

private:
    static bool AllocationFailed(BrotliDecoderErrorCode code) {
        switch (code) {
        case BROTLI_DECODER_ERROR_ALLOC_CONTEXT_MODES:
        case BROTLI_DECODER_ERROR_ALLOC_TREE_GROUPS:
        case BROTLI_DECODER_ERROR_ALLOC_CONTEXT_MAP:
        case BROTLI_DECODER_ERROR_ALLOC_RING_BUFFER_1:
        case BROTLI_DECODER_ERROR_ALLOC_RING_BUFFER_2:
        case BROTLI_DECODER_ERROR_ALLOC_BLOCK_TYPE_TREES:
            return true;
        default:
            return false;
        }
    }

    // Each block carries its size ahead of it, in a slot that keeps the
    // block aligned as malloc's are.
    static constexpr std::size_t kSlot = alignof(std::max_align_t);
    static_assert(kSlot >= sizeof(std::size_t));

    static void* Allocate(void* opaque, std::size_t size) {
        auto& self = *static_cast<CBrotliStage*>(opaque);
        if (size > kBrotliBudget || size + kSlot > kBrotliBudget - self.m_held) {
            self.m_bOverBudget = true;
            return nullptr;
        }
        auto* block = static_cast<char*>(std::malloc(size + kSlot));
        if (!block)
            return nullptr;
        std::memcpy(block, &size, sizeof size);
        self.m_held += size + kSlot;
        return block + kSlot;
    }
    static void Release(void* opaque, void* address) {
        if (!address)
            return;
        char* block = static_cast<char*>(address) - kSlot;
        std::size_t size;
        std::memcpy(&size, block, sizeof size);
        static_cast<CBrotliStage*>(opaque)->m_held -= size + kSlot;
        std::free(block);
    }

    // Before the state: its allocations use them.
    std::size_t m_held = 0;
    bool m_bOverBudget = false;
    BrotliDecoderState* m_state;
    bool m_bDone = false;
};

// zstd frames, one after another. The window is held to 8 MB, the most a
// browser allows, so that a frame cannot ask for more memory than that.
class CZstdStage final : public CStage {
public:
    CZstdStage() : m_stream(ZSTD_createDStream()) {
        if (!m_stream)
            throw std::bad_alloc();
        ZSTD_DCtx_setParameter(m_stream, ZSTD_d_windowLogMax, 23);
    }
    ~CZstdStage() override { ZSTD_freeDStream(m_stream); }
    CZstdStage(const CZstdStage&) = delete;
    CZstdStage& operator=(const CZstdStage&) = delete;

    std::size_t Decode(std::string_view& in, char* out, std::size_t max) override {
        if (m_bClosed) {
            in.remove_prefix(in.size());
            return 0;
        }
        ZSTD_outBuffer ob{out, max, 0};
        while (ob.pos == 0 && !(in.empty() && m_bFrameDone)) {
            ZSTD_inBuffer ib{in.data(), in.size(), 0};
            const std::size_t before = ob.pos;
            const std::size_t rc = ZSTD_decompressStream(m_stream, &ob, &ib);
            if (ZSTD_isError(rc)) {
                if (ZSTD_getErrorCode(rc) == ZSTD_error_memory_allocation)
                    throw std::bad_alloc();
                // After a whole frame, a fault is a fault of the body only
                // where a frame of today's format begins: anything else is
                // bytes after the end, however far the library got in them.
                if (!m_bFrameDone || FrameAhead(in))
                    Corrupt();
                // No frame follows the last one: bytes after the end.
                m_bClosed = true;
                in.remove_prefix(in.size());
                return 0;
            }
            if (!KeepHeader(in.substr(0, ib.pos))) {
                if (!m_bFrameDone)
                    Corrupt();
                // Bytes after the last frame, as above.
                m_bClosed = true;
                in.remove_prefix(in.size());
                return 0;
            }
            m_frameOutput += ob.pos - before;
            in.remove_prefix(ib.pos);
            if (rc == 0) {
                // Fed in pieces, the library ends a frame whose blocks hold
                // less than its header says without a word (whole, it
                // refuses it): a frame cut short would pass for a whole one.
                if (m_frameSize != ZSTD_CONTENTSIZE_UNKNOWN &&
                    m_frameSize != ZSTD_CONTENTSIZE_ERROR && m_frameOutput != m_frameSize)
                    Corrupt();
                m_header.clear();
                m_frameSize = ZSTD_CONTENTSIZE_ERROR;
                m_frameOutput = 0;
                m_bFrameDone = true;
            } else if (ib.pos > 0 && m_header.size() >= kMagicSize) {
                // Another frame has begun; bytes too few to tell may still
                // be bytes after the end.
                m_bFrameDone = false;
            }
            if (ib.pos == 0 && ob.pos == 0)
                break; // it needs more input
        }
        return ob.pos;
    }
    bool Ended() const override { return m_bFrameDone || m_bClosed; }
    bool Closed() const override { return m_bClosed; }

private:
    // The first bytes of the frame under way, until its header tells its
    // content size (ZSTD_CONTENTSIZE_UNKNOWN when it does not; _ERROR while
    // the header is not whole yet).
    static bool IsFrameMagic(std::string_view first) {
        std::uint32_t magic = 0;
        for (std::size_t i = kMagicSize; i-- > 0;)
            magic = magic << 8 | static_cast<unsigned char>(first[i]);
        return magic == ZSTD_MAGICNUMBER ||
               (magic & ZSTD_MAGIC_SKIPPABLE_MASK) == ZSTD_MAGIC_SKIPPABLE_START;
    }
    // Whether the bytes of the frame begun so far and in begin with the
    // magic number of today's format.
    bool FrameAhead(std::string_view in) const {
        std::string first = m_header.substr(0, kMagicSize);
        first.append(in.substr(0, kMagicSize - first.size()));
        return first.size() == kMagicSize && IsFrameMagic(first);
    }
    // False when the frame's magic number is not today's format's.
    bool KeepHeader(std::string_view consumed) {
        if (m_frameSize != ZSTD_CONTENTSIZE_ERROR || m_header.size() >= kMaxFrameHeader)
            return true;
        const bool hadMagic = m_header.size() >= kMagicSize;
        m_header.append(consumed.substr(0, kMaxFrameHeader - m_header.size()));
        // Only frames of today's format: the library reads the legacy ones
        // whole, but given their first byte alone it fails them, so they
        // would be taken or refused by how the body arrived.
        if (!hadMagic && m_header.size() >= kMagicSize && !IsFrameMagic(m_header))
            return false;
        m_frameSize = ZSTD_getFrameContentSize(m_header.data(), m_header.size());
        return true;
    }
    static constexpr std::size_t kMaxFrameHeader = 18;
    static constexpr std::size_t kMagicSize = 4;
    ZSTD_DStream* m_stream;
    std::string m_header;
    unsigned long long m_frameSize = ZSTD_CONTENTSIZE_ERROR;
    unsigned long long m_frameOutput = 0;
    bool m_bFrameDone = false;
    bool m_bClosed = false;
};

// Codings applied one over another: the first stage takes the body, each
// next one the output of the one before, through a small buffer.
class CChain final : public CContentDecoder {
public:
    explicit CChain(std::vector<std::unique_ptr<CStage>> stages)
        : m_stages(std::move(stages)), m_buffers(m_stages.size() - 1) {
        for (Buffer& b : m_buffers)
            b.data = std::make_unique<char[]>(kBufferSize);
    }

    std::size_t Decode(std::string_view& in, char* out, std::size_t max) override {
        return Pull(m_stages.size() - 1, in, out, max);
    }
    bool Ended() const override {
        // Every stream ended; what waits for a stage that has closed was
        // dropped, what waits for any other is still to come.
        std::size_t from = 0;
        for (std::size_t i = 0; i < m_stages.size(); ++i)
            if (m_stages[i]->Closed())
                from = i;
        for (std::size_t i = 0; i < m_stages.size(); ++i) {
            if (!m_stages[i]->Ended())
                return false;
            if (i > from && m_buffers[i - 1].pos < m_buffers[i - 1].end)
                return false;
        }
        return true;
    }

private:
    static constexpr std::size_t kBufferSize = 32 * 1024;
    struct Buffer {
        std::unique_ptr<char[]> data;
        std::size_t pos = 0, end = 0;
    };

    std::size_t Pull(std::size_t stage, std::string_view& in, char* out, std::size_t max) {
        CStage& s = *m_stages[stage];
        if (stage == 0)
            return s.Decode(in, out, max);
        if (s.Closed()) {
            // What comes after its end is not kept, but the streams it came
            // out of are still read to their ends: a fault in them fails the
            // body whatever pieces it arrived in.
            Buffer& drained = m_buffers[stage - 1];
            drained.pos = drained.end = 0;
            while (Pull(stage - 1, in, drained.data.get(), kBufferSize) > 0) {
            }
            return 0;
        }
        Buffer& b = m_buffers[stage - 1];
        for (;;) {
            std::string_view mid(b.data.get() + b.pos, b.end - b.pos);
            const std::size_t n = s.Decode(mid, out, max);
            b.pos = b.end - mid.size();
            if (n > 0)
                return n;
            if (!mid.empty())
                continue;
            b.pos = b.end = 0;
            b.end = Pull(stage - 1, in, b.data.get(), kBufferSize);
            if (b.end == 0)
                return 0;
        }
    }

    std::vector<std::unique_ptr<CStage>> m_stages;
    std::vector<Buffer> m_buffers; // m_buffers[i]: stage i's output for stage i + 1
};

// More codings than anyone applies only cost memory (zlib's window each).
constexpr std::size_t kMaxCodings = 4;
// Of an unknown coding's name, what the reason quotes.
constexpr std::size_t kMaxNameShown = 40;

} // namespace

std::unique_ptr<CContentDecoder> MakeContentDecoder(std::string_view codings) {
    std::vector<std::unique_ptr<CStage>> stages;
    // One br or zstd stage at most: each holds a window of up to 8 MB.
    bool windowedSeen = false;
    while (!codings.empty()) {
        const std::size_t comma = std::min(codings.find(','), codings.size());
        std::string_view name = codings.substr(0, comma);
        codings.remove_prefix(std::min(comma + 1, codings.size()));
        const std::size_t first = name.find_first_not_of(" \t");
        if (first == std::string_view::npos)
            continue;
        name = name.substr(first, name.find_last_not_of(" \t") + 1 - first);
        if (EqualsNoCase(name, "identity"))
            continue;
        if (stages.size() == kMaxCodings)
            throw CHttpException("too many content encodings");
        const bool windowed = EqualsNoCase(name, "br") || EqualsNoCase(name, "zstd");
        if (windowed && windowedSeen)
            throw CHttpException("too many content encodings");
        windowedSeen = windowedSeen || windowed;
        if (EqualsNoCase(name, "gzip") || EqualsNoCase(name, "x-gzip"))
            stages.push_back(std::make_unique<CZlibStage>(true));
        else if (EqualsNoCase(name, "deflate"))
            stages.push_back(std::make_unique<CZlibStage>(false));
        else if (EqualsNoCase(name, "br"))
            stages.push_back(std::make_unique<CBrotliStage>());
        else if (EqualsNoCase(name, "zstd"))
            stages.push_back(std::make_unique<CZstdStage>());
        else
            throw CHttpException("unsupported content encoding " +
                                 std::string(name.substr(0, kMaxNameShown)));
    }
    if (stages.empty())
        return nullptr;
    // The last coding applied is the first undone.
    std::reverse(stages.begin(), stages.end());
    if (stages.size() == 1)
        return std::move(stages.front());
    return std::make_unique<CChain>(std::move(stages));
}

} // namespace pg
