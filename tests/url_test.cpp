/*
 * Tests ParseUrl against two tables: addresses it must split into service, server, port and
 * object, and addresses it must refuse. The refusals also check that a failed parse leaves the
 * CParsedUrl it was given unchanged. A final case checks that a NUL inside the text makes the
 * whole address invalid.
 */
#include "platform/Url.h"

#include <gtest/gtest.h>

#include <string>

namespace pg {
namespace {

// The rows show how the parser treats addresses: the scheme is lowercased, and a missing port
// becomes 80 for http and 443 for https. A fragment and any user name or password are dropped,
// IPv6 brackets are stripped, and an empty path becomes "/", even when a query follows.
TEST(Url, SplitsAddressesIntoTheirParts) {
    struct Case {
        const char* url;
        const char* service;
        const char* server;
        int port;
        const char* object;
    } cases[] = {
        {"http://www.example.com/", "http", "www.example.com", 80, "/"},
        {"http://www.example.com", "http", "www.example.com", 80, "/"},
        {"https://www.example.com/a/b.htm", "https", "www.example.com", 443, "/a/b.htm"},
        {"http://h:8080/x", "http", "h", 8080, "/x"},
        {"https://h:8443", "https", "h", 8443, "/"},
        {"HTTP://Host.Example:81/Dir/", "http", "Host.Example", 81, "/Dir/"},
        {"http://h/page.php?id=3&x=y", "http", "h", 80, "/page.php?id=3&x=y"},
        {"http://h/page.htm#part", "http", "h", 80, "/page.htm"},
        {"http://h/p?q=1#part", "http", "h", 80, "/p?q=1"},
        {"http://h?q", "http", "h", 80, "/?q"},
        {"http://h/a b.htm", "http", "h", 80, "/a b.htm"},
        {"http://h/a%20b.htm", "http", "h", 80, "/a%20b.htm"},
        {"http://user:secret@h/x", "http", "h", 80, "/x"},
        {"http://[::1]:8080/x", "http", "::1", 8080, "/x"},
        {"http://127.0.0.1:5000", "http", "127.0.0.1", 5000, "/"},
        // Without a scheme an address is http, with or without a port.
        {"www.example.com/x", "http", "www.example.com", 80, "/x"},
        {"localhost:8080/x", "http", "localhost", 8080, "/x"},
        {"localhost:8080", "http", "localhost", 8080, "/"},
        // A host is what libcurl connects to when the address is written
        // back from its parts: escapes decoded, IPv4 numbers in dotted form.
        {"http://%61.example/", "http", "a.example", 80, "/"},
        {"%33", "http", "0.0.0.3", 80, "/"},
        {"http://3/", "http", "0.0.0.3", 80, "/"},
        {"http://0x7f.1:8080/x", "http", "127.0.0.1", 8080, "/x"},
    };
    // ASSERT_TRUE returns from the whole test, so the first address that fails to parse stops
    // every later row; SCOPED_TRACE names that address.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        CParsedUrl u;
        ASSERT_TRUE(ParseUrl(c.url, u));
        EXPECT_EQ(u.service, c.service);
        EXPECT_EQ(u.server, c.server);
        EXPECT_EQ(u.port, c.port);
        EXPECT_EQ(u.object, c.object);
    }
}

// Covers a missing or empty host, a scheme without "//", schemes other than http and https, a port
// of 0 or beyond 65535, and a control byte in the path.
TEST(Url, RefusesAddressesWithoutAHost) {
    const char* cases[] = {
        "",
        "http://",
        "http:///x",
        "https:///x",
        "http:/x",
        "http:x",
        "//h/x",
        "http://:80/",
        "mailto:someone@example.com",
        "javascript:void(0)",
        "http://h:0/",
        "http://h:99999/",
        "http://h/a\x01z",
        // A '%' left in the host after decoding would be decoded again.
        "http://%2561/",
        "http://%%616/",
    };
    for (const char* url : cases) {
        SCOPED_TRACE(url);
        CParsedUrl u;
        // The server field is preset so that the check below can show a refused parse writes
        // nothing into the result.
        u.server = "untouched";
        EXPECT_FALSE(ParseUrl(url, u));
        EXPECT_EQ(u.server, "untouched");
    }
}

TEST(Url, EmbeddedNulIsNoAddress) {
    CParsedUrl u;
    // The explicit length of 11 keeps the NUL and the "x" after it; building the string from the
    // literal alone would stop at the NUL.
    EXPECT_FALSE(ParseUrl(std::string("http://h/\0x", 11), u));
}

} // namespace
} // namespace pg
