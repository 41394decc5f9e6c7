#include "common/curl/web_url.h"

#include <gtest/gtest.h>

#include <ostream>

namespace tarvik {

void PrintTo(const WebUrl& url, std::ostream* out) {
    *out << "{" << url.scheme << " " << url.host << " " << url.port << "}";
}

namespace {

TEST(WebUrl, ReadsSchemeHostAndPortOfWebAddressesOnly) {
    struct Case {
        std::string url;
        std::optional<WebUrl> expected;
    };
    const Case cases[] = {
        {"https://example.test/p?q#f", WebUrl{"https", "example.test", 443}},
        {"HTTP://Example.TEST:8080", WebUrl{"http", "example.test", 8080}},
        {"http://user:pw@a.test/", WebUrl{"http", "a.test", 80}},
        {"http://[::1]:47810/", WebUrl{"http", "[::1]", 47810}},
        {"http://a.test/a page?with spaces", WebUrl{"http", "a.test", 80}},
        {"ftp://a.test/", std::nullopt},
        {"file:///etc/passwd", std::nullopt},
        {"http://", std::nullopt},
        {"http://user@/", std::nullopt},
        {"http://a.test:65536/", std::nullopt},
        {"http://a b/", std::nullopt},
        {"http://a.test/\x01", std::nullopt},
        {std::string("http://a.test/\0http://b.test/", 29), std::nullopt},
        // Forms the library alone would repair into "http://x/".
        {"http:/x", std::nullopt},
        {"http:///x", std::nullopt},
        {"http:x", std::nullopt},
        {"http:\\\\x", std::nullopt},
        {" http://x/", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(ParseWebUrl(c.url), c.expected);
    }
}

TEST(WebUrl, SchemeOfAnyAbsoluteAddress) {
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"HTTPS://x", "https"},
        {"about:blank", "about"},
        {"view-source+x.1:y", "view-source+x.1"},
        {"data:,x", "data"},
        {"1http://x", std::nullopt},
        {"://x", std::nullopt},
        {"a b:c", std::nullopt},
        {"no colon", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [url, scheme] : cases) {
        SCOPED_TRACE(url);
        EXPECT_EQ(UrlScheme(url), scheme);
    }
}

TEST(WebUrl, CredentialsAreLeftOut) {
    const std::pair<const char*, const char*> cases[] = {
        {"https://user:secret@a.test/setup.exe", "https://a.test/setup.exe"},
        {"http://user@a.test:8080/x?y#z", "http://a.test:8080/x?y#z"},
        {"https://a.test/plain", "https://a.test/plain"},
        {"not a url", ""},
    };
    for (const auto& [url, stored] : cases) {
        SCOPED_TRACE(url);
        EXPECT_EQ(UrlWithoutCredentials(url), stored);
    }
}

TEST(OriginOf, PagesShareAnOriginExactlyWhenSchemeHostAndPortMatch) {
    struct Case {
        const char* a;
        const char* b;
        bool same;
    };
    const Case cases[] = {
        {"http://127.0.0.1:8080/page", "http://127.0.0.1:8080/other?x=1#top", true},
        {"http://127.0.0.1:8080/", "http://127.0.0.1:8081/", false},
        {"http://example.test/", "http://example.test:80/x", true},
        {"https://example.test/", "https://EXAMPLE.test:443/", true},
        {"https://example.test/", "http://example.test/", false},
        {"http://a.example.test/", "http://b.example.test/", false},
        {"HTTP://example.test/", "http://example.test/", true},
        // No origin is shared between local documents, only the document itself.
        {"file:///tmp/a.html", "file:///tmp/b.html", false},
        {"file:///tmp/a.html", "file:///tmp/a.html#x", true},
        {"about:blank", "about:blank#top", true},
        {"about:blank", "about:srcdoc", false},
        {"http://[::1]:8080/a", "http://[::1]:8080/b", true},
        {"http://[::1]:8080/", "http://[::2]:8080/", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
        const auto a = OriginOf(c.a);
        const auto b = OriginOf(c.b);
        ASSERT_TRUE(a && b);
        EXPECT_EQ(*a == *b, c.same);
    }
    // Also the forms a lenient reader would repair into "http://x/".
    for (const char* bad :
         {"", "not a uri", "http://", "://x", "http:/x", "http:///x", "http:x", "https://user@/"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(OriginOf(bad));
    }
}

} // namespace
} // namespace tarvik
