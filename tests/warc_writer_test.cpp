/*
 * Checks CWarcWriter and WarcDigest by reading the written file back with zlib. InflateMember
 * inflates a single gzip member, and ReadWarc walks the members in turn, splitting each into its
 * version line, header fields and block while checking the framing. WarcFolder supplies a
 * directory descriptor, and the writer opens its file by name relative to it. The tests cover the
 * digest format, the fields and member offsets of every record kind, cutting a damaged tail on
 * reopen, and refusing links, files the writer did not create and line breaks in fields.
 */
#include "archive/WarcWriter.h"

#include "support/Files.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace pg {
namespace {

using namespace std::chrono;
using namespace std::string_literals;

// A fixed time, so that every record's WARC-Date can be compared with kDateText, its UTC form to
// the second.
const WarcTime kDate = sys_days{year{2024} / 5 / 6} + hours{7} + minutes{8} + seconds{9};
constexpr const char* kDateText = "2024-05-06T07:08:09Z";
constexpr const char* kName = "copy.warc.gz";

// A record as a reader finds it: its member's place, header fields and block.
struct SRead {
    // The place and size of the compressed member within the file, compared with what the writer
    // reported for the record.
    std::uint64_t offset = 0, length = 0;
    std::string version;
    std::map<std::string, std::string> fields;
    std::string block;
};

// Inflates the one gzip member at offset; nullopt unless it ends whole.
std::optional<std::pair<std::string, std::uint64_t>> InflateMember(const std::string& file,
                                                                   std::uint64_t offset) {
    // Adding 16 to MAX_WBITS makes zlib expect a gzip header and trailer rather than zlib framing.
    z_stream z{};
    if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK)
        return std::nullopt;
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(file.data() + offset));
    // The input runs to the end of the file, so later members follow in the buffer; inflate stops
    // with Z_STREAM_END at the end of the first member.
    z.avail_in = static_cast<uInt>(file.size() - offset);
    std::string out;
    int status = Z_OK;
    // Any status other than Z_OK ends the loop, including Z_BUF_ERROR when the input runs out
    // mid-member. That leaves status short of Z_STREAM_END, so a truncated member yields nullopt.
    while (status == Z_OK) {
        char piece[16384];
        z.next_out = reinterpret_cast<Bytef*>(piece);
        z.avail_out = sizeof piece;
        status = inflate(&z, Z_NO_FLUSH);
        out.append(piece, sizeof piece - z.avail_out);
    }
    // total_in counts only the compressed bytes this member consumed, and that count is how the
    // caller finds where the next member starts.
    const std::uint64_t length = z.total_in;
    inflateEnd(&z);
    if (status != Z_STREAM_END)
        return std::nullopt;
    return std::pair{out, length};
}

// Every record of the file, member by member, each checked for its framing:
// one record per member, a header ending in an empty line, a Content-Length
// that is the block's, and the empty line after the block.
std::vector<SRead> ReadWarc(const std::filesystem::path& path) {
    const std::string file = test::Slurp(path);
    std::vector<SRead> records;
    // The offset advances by each member's compressed length, so a file of whole members ends the
    // loop exactly at its size.
    for (std::uint64_t at = 0; at < file.size();) {
        const auto member = InflateMember(file, at);
        if (!member) {
            ADD_FAILURE() << "no whole gzip member at " << at;
            break;
        }
        SRead r;
        r.offset = at;
        r.length = member->second;
        const std::string& text = member->first;
        const std::size_t end = text.find("\r\n\r\n");
        if (end == std::string::npos) {
            ADD_FAILURE() << "no header at " << at;
            break;
        }
        std::size_t line = 0;
        // The condition `<= end` takes in the last field line, whose CRLF begins the blank line at
        // `end`. The next search starts at end + 2, finds a CRLF beyond `end`, and stops, so the
        // first CRLF of the blank line never becomes a field.
        for (std::size_t eol; (eol = text.find("\r\n", line)) <= end; line = eol + 2) {
            const std::string l = text.substr(line, eol - line);
            if (line == 0) {
                r.version = l;
                continue;
            }
            const std::size_t colon = l.find(": ");
            EXPECT_NE(colon, std::string::npos) << l;
            // A field name that appears twice in one header fails this check.
            EXPECT_EQ(r.fields.count(l.substr(0, colon)), 0u) << l;
            r.fields[l.substr(0, colon)] = l.substr(colon + 2);
        }
        r.block = text.substr(end + 4);
        EXPECT_TRUE(r.block.ends_with("\r\n\r\n"));
        // std::min keeps a block shorter than four bytes from wrapping around when the trailing
        // blank line is cut off.
        r.block.resize(r.block.size() - std::min<std::size_t>(4, r.block.size()));
        // operator[] yields an empty string for a missing Content-Length, so a header without one
        // fails against the block's size.
        EXPECT_EQ(r.fields["Content-Length"], std::to_string(r.block.size()));
        records.push_back(r);
        at += member->second;
    }
    return records;
}

// A folder descriptor of a fresh temporary folder, as a run holds one.
class WarcFolder {
public:
    // m_dir is declared before m_fd, so the folder exists before open runs. O_DIRECTORY makes open
    // fail on anything but a directory.
    WarcFolder() : m_fd(::open(m_dir.Path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {}
    ~WarcFolder() { ::close(m_fd); }
    int Fd() const { return m_fd; }
    std::filesystem::path File() const { return m_dir.Path() / kName; }

private:
    test::TempDir m_dir{"pg-warc"};
    int m_fd;
};

// Each expected value is "sha1:" followed by 32 base32 characters, which is the length a 20-byte
// SHA-1 takes.
TEST(WarcWriter, DigestsAreSha1InBase32) {
    const std::pair<std::string, std::string> rows[] = {
        {"", "sha1:3I42H3S6NNFQ2MSVX7XZKYAYSCX5QBYJ"},
        {"abc", "sha1:VGMT4NSHA2AWVOR6EVYXQUGCNSONBWE5"},
        {"The quick brown fox jumps over the lazy dog", "sha1:F7KODRT2FUUPZ3MET3Q3W5XHHENZH2YS"},
    };
    for (const auto& [bytes, digest] : rows)
        EXPECT_EQ(WarcDigest(bytes), digest) << bytes;
}

TEST(WarcWriter, WritesEachKindOfRecordAsAMemberAReaderChecks) {
    WarcFolder folder;
    CWarcWriter w;
    ASSERT_EQ(w.Open(folder.Fd(), kName), CWarcWriter::EOpen::Opened) << w.Error();

    const std::string uri = "http://127.0.0.1:8080/a%20b?q=1";
    const std::string request = "GET /a%20b?q=1 HTTP/1.1\r\nHost: 127.0.0.1:8080\r\n\r\n";
    const std::string header = "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n\r\n";
    // The s suffix keeps the NUL and the high bytes in the string, so the block checks cover a
    // binary payload.
    const std::string body = "<p>page</p>\0\x80\xff"s;
    const std::string notModified = "HTTP/1.1 304 Not Modified\r\nETag: \"1\"\r\n\r\n";

    std::vector<std::optional<CWarcRecord>> written;
    // Each warcinfo field becomes a block line of the form "name: value" followed by CRLF, as the
    // first row expects.
    written.push_back(w.Warcinfo({kDate, {{"software", "Pagegatherer 1.0.0.1"}, {"depth", "3"}}}));
    written.push_back(w.Request({uri, "127.0.0.1", kDate, request}));
    ASSERT_TRUE(written.back()) << w.Error();
    // Ids are kept so that later records can refer to them: the response's Concurrent-To names the
    // request, and both revisits refer to the response.
    const std::string requestId = written.back()->id;
    written.push_back(w.Response({uri, "127.0.0.1", kDate, requestId, header, body}));
    ASSERT_TRUE(written.back()) << w.Error();
    const std::string responseId = written.back()->id;
    written.push_back(w.Revisit({uri, "127.0.0.1", kDate, EWarcRevisit::IdenticalPayload, "",
                                 responseId, "", kDate, WarcDigest(body), header}));
    // A not-modified revisit is given an empty digest, so its record carries no
    // WARC-Payload-Digest, unlike the identical-payload revisit.
    written.push_back(w.Revisit({uri, "::1", kDate, EWarcRevisit::ServerNotModified, "", responseId,
                                 "", kDate, "", notModified}));
    written.push_back(w.Resource({uri, kDate, "text/html", "<p>rendered</p>"}));
    for (const auto& r : written)
        ASSERT_TRUE(r) << w.Error();

    const std::vector<SRead> read = ReadWarc(folder.File());
    ASSERT_EQ(read.size(), written.size());
    const std::string payloadDigest = WarcDigest(body);
    const std::string profiles = "http://netpreserve.org/warc/1.1/revisit/";
    // What each record holds beyond the fields every one has; "-": absent.
    struct Row {
        const char* type;
        std::string contentType, block, payloadDigest, ip, concurrentTo, profile;
    } rows[] = {
        {"warcinfo", "application/warc-fields", "software: Pagegatherer 1.0.0.1\r\ndepth: 3\r\n",
         "-", "-", "-", "-"},
        {"request", "application/http;msgtype=request", request, WarcDigest(""), "127.0.0.1", "-",
         "-"},
        {"response", "application/http;msgtype=response", header + body, payloadDigest, "127.0.0.1",
         requestId, "-"},
        {"revisit", "application/http;msgtype=response", header, payloadDigest, "127.0.0.1", "-",
         profiles + "identical-payload-digest"},
        {"revisit", "application/http;msgtype=response", notModified, "-", "::1", "-",
         profiles + "server-not-modified"},
        {"resource", "text/html", "<p>rendered</p>", WarcDigest("<p>rendered</p>"), "-", "-", "-"},
    };
    // Record ids must be version-4 UUIDs in urn:uuid form, wrapped in angle brackets.
    const std::regex recordId("<urn:uuid:[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-"
                              "[0-9a-f]{12}>");
    const std::string warcinfoId = written[0]->id;
    std::uint64_t end = 0;
    for (std::size_t i = 0; i < read.size(); ++i) {
        const Row& row = rows[i];
        // r is a copy, so the lambda can use operator[] on its fields. Absent names map to "-" so
        // they compare with the rows.
        SRead r = read[i];
        SCOPED_TRACE(i);
        auto field = [&r](const std::string& name) {
            return r.fields.count(name) ? r.fields[name] : "-";
        };
        // Where the writer said the member is.
        EXPECT_EQ(written[i]->offset, r.offset);
        EXPECT_EQ(written[i]->length, r.length);
        // Members are contiguous: the first starts at 0, and each one starts where the previous
        // one ended.
        EXPECT_EQ(r.offset, end);
        end = r.offset + r.length;

        EXPECT_EQ(r.version, "WARC/1.1");
        EXPECT_EQ(field("WARC-Type"), row.type);
        EXPECT_EQ(field("WARC-Record-ID"), written[i]->id);
        EXPECT_TRUE(std::regex_match(written[i]->id, recordId)) << written[i]->id;
        EXPECT_EQ(field("WARC-Date"), kDateText);
        EXPECT_EQ(field("Content-Type"), row.contentType);
        EXPECT_EQ(r.block, row.block);
        EXPECT_EQ(field("WARC-Block-Digest"), WarcDigest(r.block));
        EXPECT_EQ(field("WARC-Payload-Digest"), row.payloadDigest);
        EXPECT_EQ(field("WARC-IP-Address"), row.ip);
        EXPECT_EQ(field("WARC-Concurrent-To"), row.concurrentTo);
        EXPECT_EQ(field("WARC-Profile"), row.profile);
        // Only the warcinfo record names the file and has no target URI; the per-target checks
        // below do not apply to it.
        if (i == 0) {
            EXPECT_EQ(field("WARC-Filename"), kName);
            EXPECT_EQ(field("WARC-Target-URI"), "-");
            continue;
        }
        // The address bare, as WARC 1.1 has it, where the ids keep their brackets.
        EXPECT_EQ(field("WARC-Target-URI"), uri);
        EXPECT_EQ(field("WARC-Warcinfo-ID"), warcinfoId);
        if (row.type == "revisit"s) {
            EXPECT_EQ(field("WARC-Refers-To"), responseId);
            EXPECT_EQ(field("WARC-Refers-To-Target-URI"), uri);
            EXPECT_EQ(field("WARC-Refers-To-Date"), kDateText);
        }
    }
    // The last member ends exactly at the file's end, and the writer's Size agrees.
    EXPECT_EQ(end, std::filesystem::file_size(folder.File()));
    EXPECT_EQ(w.Size(), end);
}

TEST(WarcWriter, CutsWhatFollowsTheLastWholeRecordAndAppendsThere) {
    // A second member whose record ends before its Content-Length says.
    std::string shortRecord;
    {
        // Content-Length claims 100 bytes but only three follow, so the member inflates whole
        // while the record inside it is short.
        const std::string text =
            "WARC/1.1\r\nWARC-Type: resource\r\nContent-Length: 100\r\n\r\nabc";
        // The extra 32 bytes leave room for the gzip header and trailer, which compressBound's
        // zlib-format estimate does not count.
        uLongf size = compressBound(text.size()) + 32;
        shortRecord.resize(size);
        z_stream z{};
        ASSERT_EQ(deflateInit2(&z, 6, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
        z.avail_in = static_cast<uInt>(text.size());
        z.next_out = reinterpret_cast<Bytef*>(shortRecord.data());
        z.avail_out = static_cast<uInt>(size);
        ASSERT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
        shortRecord.resize(z.total_out);
        deflateEnd(&z);
    }
    // Bytes that do not shrink to nothing, so that a cut lands in the body.
    std::string payload(50000, '\0');
    // Squaring modulo 251 gives bytes with little repetition, so the compressed member stays large
    // and a cut at half lands inside it.
    for (std::size_t i = 0; i < payload.size(); ++i)
        payload[i] = static_cast<char>(i * i % 251);
    // How the file is damaged after its three whole records: what is kept of
    // the last member (of its length), and what follows.
    using Keep = std::uint64_t (*)(std::uint64_t);
    // A captureless lambda converts to a function pointer, which lets each row's keep be compared
    // with `all` to tell whether the last member survives.
    const Keep all = [](std::uint64_t n) { return n; };
    struct Row {
        const char* what;
        Keep keep;
        std::string after;
    } rows[] = {
        {"half the last member", [](std::uint64_t n) { return n / 2; }, ""},
        {"the last member but its last byte", [](std::uint64_t n) { return n - 1; }, ""},
        {"one byte of the last member", [](std::uint64_t) -> std::uint64_t { return 1; }, ""},
        {"zeros after the last member", all, std::string(100, '\0')},
        {"a member with a record cut short", all, shortRecord},
        {"nothing", all, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        WarcFolder folder;
        std::vector<CWarcRecord> records;
        {
            CWarcWriter w;
            ASSERT_EQ(w.Open(folder.Fd(), kName), CWarcWriter::EOpen::Opened);
            records.push_back(*w.Warcinfo({kDate, {{"software", "Pagegatherer"}}}));
            records.push_back(*w.Request({"http://h/", "", kDate, "GET / HTTP/1.1\r\n\r\n"}));
            records.push_back(*w.Response(
                {"http://h/", "", kDate, records[1].id, "HTTP/1.1 200 OK\r\n\r\n", payload}));
        }
        const CWarcRecord& last = records.back();
        const bool lastSurvives = row.keep == all;
        std::string file = test::Slurp(folder.File());
        ASSERT_EQ(file.size(), last.offset + last.length);
        file.resize(last.offset + row.keep(last.length));
        file += row.after;
        test::Spit(folder.File(), file);

        // For example, keeping half of a member of length n cuts back to last.offset, and the
        // writer must report n/2 cut bytes. The zeros row keeps the member and must report 100.
        const std::uint64_t whole = lastSurvives ? last.offset + last.length : last.offset;
        CWarcWriter w;
        // Only the "nothing" row leaves the file whole, so only it expects Opened and zero cut
        // bytes.
        const bool damaged = file.size() != whole;
        ASSERT_EQ(w.Open(folder.Fd(), kName),
                  damaged ? CWarcWriter::EOpen::Repaired : CWarcWriter::EOpen::Opened)
            << w.Error();
        EXPECT_EQ(w.CutBytes(), file.size() - whole);
        EXPECT_EQ(w.Size(), whole);
        const auto added = w.Resource({"http://h/", kDate, "text/plain", "after"});
        ASSERT_TRUE(added) << w.Error();
        EXPECT_EQ(added->offset, whole);

        const std::vector<SRead> read = ReadWarc(folder.File());
        // ReadWarc flags any bytes left after the last whole member, so this count also shows that
        // the cut removed all the damage.
        ASSERT_EQ(read.size(), lastSurvives ? 4u : 3u);
        EXPECT_EQ(read.back().offset, whole);
        EXPECT_EQ(read.back().block, "after");
        // The repair keeps the records before the cut as they were written.
        EXPECT_EQ(read[1].fields.at("WARC-Record-ID"), records[1].id);
    }
}

TEST(WarcWriter, LeavesAloneWhatIsNotItsFileAndRefusesLineBreaksInFields) {
    WarcFolder folder;
    const std::filesystem::path other = folder.File().parent_path() / "other";
    test::Spit(other, "not a WARC file\n");
    CWarcWriter w;
    // A link is not followed, and a file that was never one of ours is not cut.
    std::filesystem::create_symlink(other, folder.File());
    EXPECT_EQ(w.Open(folder.Fd(), kName), CWarcWriter::EOpen::Failed);
    EXPECT_NE(w.Error().find("not a regular file"), std::string::npos) << w.Error();
    std::filesystem::remove(folder.File());
    std::filesystem::copy_file(other, folder.File());
    // A regular file that does not hold WARC members is refused rather than cut down to nothing.
    EXPECT_EQ(w.Open(folder.Fd(), kName), CWarcWriter::EOpen::Failed);
    EXPECT_FALSE(w.IsOpen());
    EXPECT_EQ(test::Slurp(folder.File()), "not a WARC file\n");
    EXPECT_EQ(test::Slurp(other), "not a WARC file\n");

    std::filesystem::remove(folder.File());
    // With the name free, Open creates an empty file.
    ASSERT_EQ(w.Open(folder.Fd(), kName), CWarcWriter::EOpen::Opened) << w.Error();
    // A CR or LF in a URI, a field value or a content type makes each call return nothing and
    // write nothing, so the size stays 0.
    EXPECT_FALSE(w.Request({"http://h/\r\nWARC-Type: x", "", kDate, "GET / HTTP/1.1\r\n\r\n"}));
    EXPECT_FALSE(w.Warcinfo({kDate, {{"a", "b\nc"}}}));
    EXPECT_FALSE(w.Resource({"http://h/", kDate, "text/plain\r\n", "x"}));
    EXPECT_FALSE(w.Error().empty());
    EXPECT_EQ(w.Size(), 0u);
    EXPECT_EQ(std::filesystem::file_size(folder.File()), 0u);
}

} // namespace
} // namespace pg
