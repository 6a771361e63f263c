#include "archive/WarcWriter.h"

#include "platform/Files.h"
#include "platform/Text.h"

#include <openssl/evp.h>
#include <openssl/rand.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>
#include <exception>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pg {

namespace {

constexpr std::string_view kEndOfRecord = "\r\n\r\n";
constexpr std::string_view kRevisitProfiles[] = {
    "http://netpreserve.org/warc/1.1/revisit/server-not-modified",
    "http://netpreserve.org/warc/1.1/revisit/identical-payload-digest",
};
// zlib's default: the records are mostly pages, which it shrinks well, and
// a higher level costs far more time than it saves room.
constexpr int kZipLevel = Z_DEFAULT_COMPRESSION;
// A record header longer than this is no record of ours.
constexpr std::size_t kMaxHeader = 1u << 20;
constexpr std::size_t kReadPiece = 256u << 10;

std::string Base32(const unsigned char* bytes, std::size_t size) {
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
    std::string out;
    std::uint32_t bits = 0;
    int count = 0;
    for (std::size_t i = 0; i < size; ++i) {
        bits = (bits << 8) | bytes[i];
        count += 8;
        while (count >= 5) {
            count -= 5;
            out.push_back(kAlphabet[(bits >> count) & 31]);
        }
    }
    if (count > 0)
        out.push_back(kAlphabet[(bits << (5 - count)) & 31]);
    while (out.size() % 8)
        out.push_back('=');
    return out;
}

class CSha1 {
public:
    CSha1() : m_ctx(EVP_MD_CTX_new()) {
        m_ok = m_ctx && EVP_DigestInit_ex(m_ctx, EVP_sha1(), nullptr) == 1;
    }
    ~CSha1() { EVP_MD_CTX_free(m_ctx); }
    CSha1(const CSha1&) = delete;
    CSha1& operator=(const CSha1&) = delete;

    void Add(std::string_view bytes) {
        if (m_ok && !bytes.empty())
            m_ok = EVP_DigestUpdate(m_ctx, bytes.data(), bytes.size()) == 1;
    }
    // "sha1:" and the digest; "" when OpenSSL failed.
    std::string Finish() {
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int size = 0;
        if (!m_ok || EVP_DigestFinal_ex(m_ctx, digest, &size) != 1)
            return std::string();
        return "sha1:" + Base32(digest, size);
    }

private:
    EVP_MD_CTX* m_ctx;
    bool m_ok;
};

std::string NewRecordId() {
    unsigned char b[16];
    if (RAND_bytes(b, sizeof b) != 1)
        return std::string();
    b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40); // version 4: random
    b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80); // the RFC 4122 variant
    static constexpr char kHex[] = "0123456789abcdef";
    std::string id = "<urn:uuid:";
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10)
            id.push_back('-');
        id.push_back(kHex[b[i] >> 4]);
        id.push_back(kHex[b[i] & 15]);
    }
    return id + ">";
}

std::string FormatDate(WarcTime time) {
    const std::time_t t = std::chrono::system_clock::to_time_t(time);
    std::tm tm{};
    char text[32];
    if (!::gmtime_r(&t, &tm) || !std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &tm))
        return "1970-01-01T00:00:00Z";
    return text;
}

// A header field's value: no line break or other control byte, which would
// end the field early or forge another.
bool CleanValue(std::string_view value) {
    return std::none_of(value.begin(), value.end(), [](char c) {
        const auto b = static_cast<unsigned char>(c);
        return (b < 0x20 && b != '\t') || b == 0x7F;
    });
}

bool CleanName(std::string_view name) {
    return !name.empty() && std::none_of(name.begin(), name.end(), [](char c) {
        const auto b = static_cast<unsigned char>(c);
        return b <= 0x20 || b == 0x7F || c == ':';
    });
}

constexpr const char* kUncleanField = "a field holds a line break or another control character";

// Header lines collected for one record; a value that is not clean spoils
// them all.
class CFields {
public:
    void Add(std::string_view name, std::string_view value) {
        m_ok = m_ok && CleanName(name) && CleanValue(value);
        m_text.append(name).append(": ").append(value).append("\r\n");
    }
    void AddIf(std::string_view name, std::string_view value) {
        if (!value.empty())
            Add(name, value);
    }
    // The lines, or nothing when a value was not clean.
    std::optional<std::string> Take() {
        if (!m_ok)
            return std::nullopt;
        return std::move(m_text);
    }

private:
    std::string m_text;
    bool m_ok = true;
};

// parts, one after the other, as one gzip member; false when zlib failed.
bool Gzip(std::initializer_list<std::string_view> parts, std::string& out) {
    z_stream z{};
    if (deflateInit2(&z, kZipLevel, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return false;
    uLong total = 0;
    for (std::string_view part : parts)
        total += part.size();
    out.assign(deflateBound(&z, total), '\0');
    auto room = [&] {
        if (z.total_out == out.size())
            out.resize(out.size() + out.size() / 2 + 64);
        z.next_out = reinterpret_cast<Bytef*>(out.data()) + z.total_out;
        z.avail_out = static_cast<uInt>(std::min<uLong>(out.size() - z.total_out, UINT_MAX));
    };
    bool ok = true;
    for (std::string_view part : parts) {
        while (ok && !part.empty()) {
            const std::size_t piece = std::min<std::size_t>(part.size(), 1u << 30);
            z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(part.data()));
            z.avail_in = static_cast<uInt>(piece);
            while (ok && z.avail_in > 0) {
                room();
                ok = deflate(&z, Z_NO_FLUSH) == Z_OK;
            }
            part.remove_prefix(piece);
        }
    }
    int status = Z_OK;
    while (ok && status == Z_OK) {
        room();
        status = deflate(&z, Z_FINISH);
        ok = status == Z_OK || status == Z_STREAM_END;
    }
    out.resize(z.total_out);
    deflateEnd(&z);
    return ok;
}

bool WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = EIO;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// Follows the records in the bytes a member inflates to: each a header
// that ends with an empty line and gives its Content-Length, that many
// bytes of block, and an empty line.
class CRecordScan {
public:
    // false: these bytes are no records.
    bool Feed(std::string_view in) {
        while (!in.empty()) {
            if (m_left == 0) {
                const std::size_t old = m_header.size();
                m_header.append(in);
                const std::size_t end = m_header.find(kEndOfRecord, old >= 3 ? old - 3 : 0);
                if (end == std::string::npos)
                    return m_header.size() <= kMaxHeader;
                in.remove_prefix(end + kEndOfRecord.size() - old);
                m_header.resize(end + 2);
                if (!ParseHeader())
                    return false;
                m_header.clear();
                continue;
            }
            const std::size_t take =
                static_cast<std::size_t>(std::min<std::uint64_t>(in.size(), m_left));
            // The block's last bytes: the empty line that closes the record.
            for (std::uint64_t i = m_left > 4 ? m_left - 4 : 0; i < take; ++i)
                if (in[i] != kEndOfRecord[4 - (m_left - i)])
                    return false;
            m_left -= take;
            in.remove_prefix(take);
            if (m_left == 0)
                ++m_records;
        }
        return true;
    }
    // Every record begun has ended, and there was one.
    bool Whole() const { return m_records > 0 && m_left == 0 && m_header.empty(); }
    void NextMember() { m_records = 0; }

private:
    bool ParseHeader() {
        std::string_view rest = m_header;
        if (!rest.starts_with("WARC/"))
            return false;
        bool found = false;
        while (!rest.empty()) {
            const std::size_t eol = rest.find("\r\n");
            const std::string_view line = rest.substr(0, eol);
            rest.remove_prefix(eol + 2);
            const std::size_t colon = line.find(':');
            if (colon == std::string_view::npos ||
                !EqualsNoCase(line.substr(0, colon), "Content-Length"))
                continue;
            std::string_view value = line.substr(colon + 1);
            while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
                value.remove_prefix(1);
            while (!value.empty() && (value.back() == ' ' || value.back() == '\t'))
                value.remove_suffix(1);
            if (value.empty() || value.size() > 15)
                return false;
            std::uint64_t length = 0;
            for (char c : value) {
                if (c < '0' || c > '9')
                    return false;
                length = length * 10 + static_cast<unsigned>(c - '0');
            }
            m_left = length + kEndOfRecord.size();
            found = true;
        }
        return found;
    }

    std::string m_header; // a header read in part
    std::uint64_t m_left = 0;
    int m_records = 0;
};

} // namespace

std::string WarcDigest(std::string_view bytes) {
    CSha1 sha;
    sha.Add(bytes);
    return sha.Finish();
}

// A record's block: head then payload, the payload's digest computed from
// its bytes, or given, or (no payload in this kind of record) none.
struct CWarcWriter::CBlock {
    std::string_view mime;
    std::string_view head;
    std::string_view payload;
    bool payloadDigest = false;
    std::string_view givenPayloadDigest;
};

CWarcWriter::~CWarcWriter() {
    Close();
}

void CWarcWriter::Close() {
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

std::optional<CWarcRecord>
CWarcWriter::Guard(const std::function<std::optional<CWarcRecord>()>& write) {
    try {
        return write();
    } catch (const std::exception& e) { // out of memory for a large record
        Fail(e.what());
        return std::nullopt;
    }
}

bool CWarcWriter::Fail(std::string text) {
    m_error = "Cannot write " + m_name + ": " + std::move(text);
    return false;
}

CWarcWriter::EOpen CWarcWriter::Open(int folder, const std::string& name) {
    Close();
    m_name = name;
    m_size = 0;
    m_cut = 0;
    m_warcinfoId.clear();
    m_error.clear();
    // Never through a link, so that nothing outside the copy grows or is cut.
    const int fd = OpenForAppend(folder, name);
    struct stat st;
    if (fd < 0 || ::fstat(fd, &st) != 0) {
        const int error = errno;
        if (fd >= 0)
            ::close(fd);
        Fail(NotRegularFile(error) ? "it is not a regular file" : std::strerror(error));
        return EOpen::Failed;
    }
    m_fd = fd;
    m_size = static_cast<std::uint64_t>(st.st_size);
    bool repaired = false;
    try {
        repaired = Repair();
    } catch (const std::exception& e) {
        Fail(e.what());
    }
    if (!repaired) {
        Close();
        return EOpen::Failed;
    }
    return m_cut > 0 ? EOpen::Repaired : EOpen::Opened;
}

bool CWarcWriter::Repair() {
    if (m_size == 0)
        return true;
    z_stream z{};
    if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK)
        return Fail("zlib failed");
    CRecordScan scan;
    std::string in(kReadPiece, '\0');
    std::string out(kReadPiece, '\0');
    std::uint64_t read = 0;  // bytes of the file read
    std::uint64_t whole = 0; // the end of the last whole member
    // Up to the end of the file, the first member that does not inflate, or
    // the first that holds anything but whole records.
    for (;;) {
        if (z.avail_in == 0) {
            const ssize_t n = ::pread(m_fd, in.data(), in.size(), static_cast<off_t>(read));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                inflateEnd(&z);
                return Fail(std::strerror(errno));
            }
            if (n == 0)
                break;
            if (read == 0 && (in[0] != '\x1f' || (n > 1 && in[1] != '\x8b'))) {
                // A file that never was one of ours is not cut.
                inflateEnd(&z);
                return Fail("it is not a compressed WARC file");
            }
            read += static_cast<std::uint64_t>(n);
            z.next_in = reinterpret_cast<Bytef*>(in.data());
            z.avail_in = static_cast<uInt>(n);
        }
        z.next_out = reinterpret_cast<Bytef*>(out.data());
        z.avail_out = static_cast<uInt>(out.size());
        const int status = inflate(&z, Z_NO_FLUSH);
        if ((status != Z_OK && status != Z_STREAM_END) ||
            !scan.Feed(std::string_view(out.data(), out.size() - z.avail_out)))
            break;
        if (status == Z_STREAM_END) {
            if (!scan.Whole())
                break;
            whole = read - z.avail_in;
            scan.NextMember();
            inflateReset(&z);
        }
    }
    inflateEnd(&z);
    if (whole < m_size) {
        if (::ftruncate(m_fd, static_cast<off_t>(whole)) != 0)
            return Fail(std::strerror(errno));
        m_cut = m_size - whole;
        m_size = whole;
    }
    return true;
}

std::optional<CWarcRecord>
CWarcWriter::Write(std::string_view type, std::optional<std::string> fields, const CBlock& block) {
    m_error.clear();
    if (m_fd < 0) {
        Fail("the file is not open");
        return std::nullopt;
    }
    if (!fields) {
        Fail(kUncleanField);
        return std::nullopt;
    }
    CSha1 blockSha, payloadSha;
    blockSha.Add(block.head);
    // One pass over the payload, for both digests, a piece at a time.
    for (std::string_view rest = block.payload; !rest.empty();) {
        const std::string_view piece = rest.substr(0, 1u << 20);
        blockSha.Add(piece);
        if (block.payloadDigest)
            payloadSha.Add(piece);
        rest.remove_prefix(piece.size());
    }
    const std::string blockDigest = blockSha.Finish();
    std::string payloadDigest(block.givenPayloadDigest);
    if (block.payloadDigest)
        payloadDigest = payloadSha.Finish();
    CWarcRecord record{NewRecordId(), m_size, 0};
    if (blockDigest.empty() || (block.payloadDigest && payloadDigest.empty()) ||
        record.id.empty()) {
        Fail("OpenSSL's SHA-1 or random numbers failed");
        return std::nullopt;
    }

    CFields head;
    head.Add("WARC-Type", type);
    head.Add("WARC-Record-ID", record.id);
    std::string header = "WARC/1.1\r\n" + *head.Take() + *fields;
    CFields tail;
    if (type != "warcinfo")
        tail.AddIf("WARC-Warcinfo-ID", m_warcinfoId);
    tail.Add("Content-Type", block.mime);
    tail.Add("Content-Length", std::to_string(block.head.size() + block.payload.size()));
    tail.Add("WARC-Block-Digest", blockDigest);
    tail.AddIf("WARC-Payload-Digest", payloadDigest);
    const std::optional<std::string> tailLines = tail.Take();
    if (!tailLines) {
        Fail(kUncleanField);
        return std::nullopt;
    }
    header += *tailLines;
    header += "\r\n";

    std::string member;
    if (!Gzip({header, block.head, block.payload, kEndOfRecord}, member)) {
        Fail("zlib failed");
        return std::nullopt;
    }
    // One write to the end of the file, and nothing kept in this process: a
    // kill leaves the record whole or a partial member that the next Open
    // cuts off. No fdatasync per record: it would wait for the disk at every
    // fetch, and only a power cut loses what the kernel holds; Sync() is for
    // the run's end.
    if (!WriteAll(m_fd, member)) {
        const int error = errno;
        // A part that went out is taken back: the file ends in whole records.
        const bool undone = ::ftruncate(m_fd, static_cast<off_t>(m_size)) == 0;
        Fail(std::string(std::strerror(error)) +
             (undone ? "" : "; the file ends in a partial record until it is opened again"));
        return std::nullopt;
    }
    record.length = member.size();
    m_size += member.size();
    if (type == "warcinfo")
        m_warcinfoId = record.id;
    return record;
}

std::optional<CWarcRecord> CWarcWriter::Warcinfo(const CWarcInfo& info) {
    return Guard([&]() -> std::optional<CWarcRecord> {
        CFields fields;
        fields.Add("WARC-Date", FormatDate(info.date));
        fields.Add("WARC-Filename", m_name.substr(m_name.rfind('/') + 1));
        CFields block;
        for (const auto& [name, value] : info.fields)
            block.Add(name, value);
        const std::optional<std::string> text = block.Take();
        return Write("warcinfo", text ? fields.Take() : std::nullopt,
                     CBlock{"application/warc-fields", text.value_or(""), {}, false, {}});
    });
}

std::optional<CWarcRecord> CWarcWriter::Request(const CWarcRequest& request) {
    return Guard([&]() -> std::optional<CWarcRecord> {
        CFields fields;
        fields.Add("WARC-Date", FormatDate(request.date));
        fields.Add("WARC-Target-URI", request.uri);
        fields.AddIf("WARC-IP-Address", request.ip);
        // The payload of a request is its body, after the header's empty line.
        std::string_view head = request.http, body;
        const std::size_t end = head.find(kEndOfRecord);
        if (end != std::string_view::npos) {
            body = head.substr(end + kEndOfRecord.size());
            head = head.substr(0, end + kEndOfRecord.size());
        }
        return Write("request", fields.Take(),
                     CBlock{"application/http;msgtype=request", head, body, true, {}});
    });
}

std::optional<CWarcRecord> CWarcWriter::Response(const CWarcResponse& response) {
    return Guard([&]() -> std::optional<CWarcRecord> {
        CFields fields;
        fields.Add("WARC-Date", FormatDate(response.date));
        fields.Add("WARC-Target-URI", response.uri);
        fields.AddIf("WARC-IP-Address", response.ip);
        fields.AddIf("WARC-Concurrent-To", response.concurrentTo);
        return Write("response", fields.Take(),
                     CBlock{"application/http;msgtype=response",
                            response.httpHeader,
                            response.payload,
                            true,
                            {}});
    });
}

std::optional<CWarcRecord> CWarcWriter::Revisit(const CWarcRevisit& revisit) {
    return Guard([&]() -> std::optional<CWarcRecord> {
        const bool identical = revisit.profile == EWarcRevisit::IdenticalPayload;
        if (identical && revisit.payloadDigest.empty()) {
            Fail("a revisit of an identical payload needs the payload's digest");
            return std::nullopt;
        }
        CFields fields;
        fields.Add("WARC-Date", FormatDate(revisit.date));
        fields.Add("WARC-Target-URI", revisit.uri);
        fields.AddIf("WARC-IP-Address", revisit.ip);
        fields.AddIf("WARC-Concurrent-To", revisit.concurrentTo);
        fields.Add("WARC-Profile", kRevisitProfiles[identical ? 1 : 0]);
        fields.AddIf("WARC-Refers-To", revisit.refersTo);
        fields.Add("WARC-Refers-To-Target-URI",
                   revisit.refersToUri.empty() ? revisit.uri : revisit.refersToUri);
        if (revisit.refersToDate)
            fields.Add("WARC-Refers-To-Date", FormatDate(*revisit.refersToDate));
        return Write("revisit", fields.Take(),
                     CBlock{"application/http;msgtype=response",
                            revisit.httpHeader,
                            {},
                            false,
                            identical ? revisit.payloadDigest : std::string_view()});
    });
}

std::optional<CWarcRecord> CWarcWriter::Resource(const CWarcResource& resource) {
    return Guard([&]() -> std::optional<CWarcRecord> {
        CFields fields;
        fields.Add("WARC-Date", FormatDate(resource.date));
        fields.Add("WARC-Target-URI", resource.uri);
        // The whole block is the payload: the document has no protocol around it.
        const std::string_view mime =
            resource.mime.empty() ? std::string_view("application/octet-stream") : resource.mime;
        return Write("resource", fields.Take(), CBlock{mime, {}, resource.bytes, true, {}});
    });
}

bool CWarcWriter::Sync() {
    m_error.clear();
    if (m_fd < 0)
        return Fail("the file is not open");
    return ::fdatasync(m_fd) == 0 || Fail(std::strerror(errno));
}

} // namespace pg
