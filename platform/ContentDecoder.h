#pragma once
// Decoding of a body sent with a Content-Encoding, as a stream: raw bytes go
// in as they arrive, decoded bytes come out as the reader asks for them, and
// nothing in between grows with the body (each coding's window and a small
// buffer between two codings of a list). gzip (and x-gzip), deflate (zlib or
// raw), br and zstd are decoded; "identity" is nothing to decode.
//
// A stream's end is known: the end of the last gzip member, deflate or br
// stream, or zstd frame. gzip members and zstd frames may follow each other;
// bytes after the end that start no new member are ignored, as browsers do.
// A corrupt stream throws CHttpException("bad content encoding").

#include <cstddef>
#include <memory>
#include <string_view>

namespace pg {

// Accept-Encoding: what MakeContentDecoder decodes.
inline constexpr const char* kAcceptedEncodings = "gzip, deflate, br, zstd";

class CContentDecoder {
public:
    virtual ~CContentDecoder() = default;
    // Takes bytes from the front of in (removing them) and writes at most
    // max decoded bytes to out; returns how many. 0 with in left empty means
    // more input is needed (or the stream has ended). Throws.
    virtual std::size_t Decode(std::string_view& in, char* out, std::size_t max) = 0;
    // The stream has ended whole: what it has decoded is all there is, and
    // no member or frame was left half-way.
    virtual bool Ended() const = 0;
};

// The decoder for a Content-Encoding value as sent ("gzip", "gzip, br"...):
// a list is decoded last coding first. nullptr when there is nothing to
// decode. An unknown coding throws CHttpException("unsupported content
// encoding X"); a list of more than four codings, or of more than one br or
// zstd (each holds a window of up to 8 MB), "too many content encodings".
std::unique_ptr<CContentDecoder> MakeContentDecoder(std::string_view codings);

} // namespace pg
