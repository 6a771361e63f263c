#pragma once
// A WARC 1.1 file written as the copy goes: each record is one gzip member
// (a ".warc.gz" file), appended whole with one write() and left to the
// kernel at once, so that a process killed at any moment leaves whole
// records and at most a partial last member, which the next Open cuts off
// before appending there. Nothing here throws: every call says whether it
// worked, and Error() tells why not. One thread at a time: callers on
// several threads share one writer under a lock.
//
// The writer writes the bytes it is given: the HTTP request, and the status
// line and headers of an answer as the caller wants them archived (an
// HTTP/2 answer with an "HTTP/1.1" status line). Header bytes end with their
// empty line ("\r\n\r\n").

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pg {

using WarcTime = std::chrono::system_clock::time_point;

// Where a record was written: its id ("<urn:uuid:...>", as other records
// name it) and its gzip member, from its first byte, in the file.
struct CWarcRecord {
    std::string id;
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
};

// The settings and names that describe the capture, as "name: value" lines.
struct CWarcInfo {
    WarcTime date;
    std::vector<std::pair<std::string, std::string>> fields;
};

// The request as sent: request line, headers, empty line, and a body if any.
struct CWarcRequest {
    std::string_view uri;
    std::string_view ip; // empty: not known
    WarcTime date;
    std::string_view http;
};

// The answer: its status line and headers, and the body as received.
struct CWarcResponse {
    std::string_view uri;
    std::string_view ip;
    WarcTime date;
    std::string_view concurrentTo; // the request's record id
    std::string_view httpHeader;
    std::string_view payload;
};

enum class EWarcRevisit {
    ServerNotModified, // a 304 to a conditional request
    IdenticalPayload,  // a full answer whose body equals the one archived before
};

// An answer whose body is not written again: its status line and headers,
// and the earlier record that holds the body.
struct CWarcRevisit {
    std::string_view uri;
    std::string_view ip;
    WarcTime date;
    EWarcRevisit profile = EWarcRevisit::ServerNotModified;
    std::string_view concurrentTo; // the request's record id; empty: none
    std::string_view refersTo;     // the earlier record's id; empty: not known
    std::string_view refersToUri;  // the address it was archived under; empty: this one
    std::optional<WarcTime> refersToDate;
    // IdenticalPayload: the body's digest (WarcDigest of the body), which is
    // the earlier record's payload digest. Not written for ServerNotModified.
    std::string_view payloadDigest;
    std::string_view httpHeader;
};

// A document made here rather than received (the rendered page).
struct CWarcResource {
    std::string_view uri;
    WarcTime date;
    std::string_view mime;
    std::string_view bytes;
};

// "sha1:" and the SHA-1 of bytes in Base32, as WARC's digest fields hold it.
std::string WarcDigest(std::string_view bytes);

class CWarcWriter {
public:
    enum class EOpen {
        Opened,   // a new file, or an existing one found whole
        Repaired, // an existing one whose partial end was cut off
        Failed,
    };

    CWarcWriter() = default;
    ~CWarcWriter();
    CWarcWriter(const CWarcWriter&) = delete;
    CWarcWriter& operator=(const CWarcWriter&) = delete;

    // Opens name in the folder (a descriptor, or AT_FDCWD) for appending,
    // creating it when missing. Never through a symbolic link, and only a
    // regular file. An existing file is read from its start, and what follows
    // its last whole record is cut off; a file that does not begin as a gzip
    // file is not ours and is left alone (Failed).
    EOpen Open(int folder, const std::string& name);
    bool IsOpen() const { return m_fd >= 0; }
    // The file's length: where the next record goes.
    std::uint64_t Size() const { return m_size; }
    // How many bytes Open cut off the end of the file.
    std::uint64_t CutBytes() const { return m_cut; }
    // Why the last call failed.
    const std::string& Error() const { return m_error; }

    // Each writes one record, or nothing (nullopt, Error() says why: a field
    // with a line break in it, or the disk), leaving the file as it was.
    std::optional<CWarcRecord> Warcinfo(const CWarcInfo& info);
    std::optional<CWarcRecord> Request(const CWarcRequest& request);
    std::optional<CWarcRecord> Response(const CWarcResponse& response);
    std::optional<CWarcRecord> Revisit(const CWarcRevisit& revisit);
    std::optional<CWarcRecord> Resource(const CWarcResource& resource);

    // Waits until the records written so far are on the disk (a run's end).
    bool Sync();
    void Close();

private:
    struct CBlock;
    std::optional<CWarcRecord> Guard(const std::function<std::optional<CWarcRecord>()>& write);
    std::optional<CWarcRecord> Write(std::string_view type, std::optional<std::string> fields,
                                     const CBlock& block);
    bool Repair();
    bool Fail(std::string text);

    int m_fd = -1;
    std::string m_name;
    std::uint64_t m_size = 0;
    std::uint64_t m_cut = 0;
    std::string m_warcinfoId; // the last warcinfo written through this object
    std::string m_error;
};

} // namespace pg
