/*
 * Checks how a TMS fetcher turns its URL template into connection settings, tile paths and a cache
 * location, together with the helpers for cache files, credential redaction and service addresses.
 * Most tests build a fetcher with MakeTms and compare its getters. The cache tests work in a
 * temporary folder that they remove at the end, and ScopedEnv redirects the environment where the
 * default cache folder is wanted. The path tests never request a tile, so hosts such as H need not
 * exist.
 */
#include <Common/CacheFiles.h>
#include <Common/ServiceUrl.h>
#include <Core/Fnv.h>
#include <Platform/UrlRedaction.h>
#include <Tms/TmsFetcherImpl.h>

#include <ZrTesting/MapTileServer.h>

#include <ZrTesting/Errors.h>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>

namespace {

using MapServices::Tms::impl::TmsFetcherImpl;

// Each call makes a new fetcher, so a changed zoom limit or cache root does not reach another one.
Core::Ptr<TmsFetcherImpl> MakeTms(const std::string& url, int tileType = 0) {
    return Core::MakeObject<TmsFetcherImpl>(url, tileType);
}

// Sets an environment variable for the life of the object and then puts the former state back.
// Nested objects for one name unwind correctly because C++ destroys locals in reverse order. The
// environment belongs to the whole process, so other threads see the change too.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value) : m_name(name) {
        // The old value is copied before setenv runs, since setenv may invalidate the pointer that
        // getenv returned.
        if (const char* old = std::getenv(name))
            m_old = old, m_had = true;
        setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv() {
        if (m_had)
            setenv(m_name, m_old.c_str(), 1);
        else
            unsetenv(m_name);
    }

private:
    // Only the pointer is kept, so the name must outlive the object; string literals do.
    const char* m_name;
    std::string m_old;
    // Tells a variable that was set but empty from one that was not set, which the destructor has
    // to unset again.
    bool m_had = false;
};

TEST(TileFetcherConfig, DefaultsOfAFreshFetcher) {
    auto tms = MakeTms("http://127.0.0.1/{z}/{x}/{y}.png");
    EXPECT_EQ(tms->GetMinZoom(), 0);
    EXPECT_EQ(tms->GetMaxZoom(), 20);
    EXPECT_EQ(tms->GetTileSize(), 256);
    EXPECT_EQ(tms->GetTileType(), 0);
    EXPECT_TRUE(tms->IsCacheEnabled());
    EXPECT_EQ(tms->GetTileExtension(), ".png");
    EXPECT_EQ(tms->GetCacheFolderName(), "TmsCache");
    EXPECT_EQ(tms->GetCacheRoot(), "");
    EXPECT_EQ(tms->GetDisplayName(), "Tiles");
    EXPECT_EQ(tms->GetPort(), 80);
    EXPECT_FALSE(tms->IsSecure());
    EXPECT_EQ(tms->GetProxyKind(), 0);
}

TEST(TileFetcherConfig, ServiceUrlsAreSplit) {
    struct Case {
        const char* url;
        bool secure;
        const char* host;
        int port;
        const char* path;
        const char* baseUrl;
    };
    // A missing scheme means https. Port 443 makes the service secure even when the URL says http,
    // and the base URL then reads https without a port. Default ports are left out of the base
    // URL, the scheme is lowercased there, and the host keeps its case. The query stays part of
    // the path, and a URL without a path gives an empty one.
    const Case cases[] = {
        {"https://H:8443/a/b/{z}/{x}/{y}.png", true, "H", 8443, "/a/b/{z}/{x}/{y}.png", "https://H:8443"},
        {"https://tiles.example/{z}/{x}/{y}.png", true, "tiles.example", 443, "/{z}/{x}/{y}.png",
         "https://tiles.example"},
        {"HTTP://H/t/{z}/{x}/{y}.png?x=1", false, "H", 80, "/t/{z}/{x}/{y}.png?x=1", "http://H"},
        {"H/tiles", true, "H", 443, "/tiles", "https://H"},
        {"http://H:443/t", true, "H", 443, "/t", "https://H"},
        {"http://H:8080", false, "H", 8080, "", "http://H:8080"},
    };
    for (const Case& c : cases) {
        auto tms = MakeTms(c.url);
        EXPECT_EQ(tms->IsSecure(), c.secure) << c.url;
        EXPECT_EQ(tms->GetHost(), c.host) << c.url;
        EXPECT_EQ(tms->GetPort(), c.port) << c.url;
        EXPECT_EQ(tms->GetPath(), c.path) << c.url;
        EXPECT_EQ(tms->GetBaseUrl(), c.baseUrl) << c.url;
    }
    // One piece only: nothing changes.
    auto single = MakeTms("word");
    // The host stays empty and the port keeps the 80 that a fresh fetcher reports.
    EXPECT_EQ(single->GetHost(), "");
    EXPECT_EQ(single->GetPort(), 80);
    EXPECT_EQ(single->GetBaseUrl(), "");
}

TEST(TileFetcherConfig, BadServiceUrlsAreRefused) {
    // The exception type tells the cases apart: text that is no number is an invalid argument, a
    // number too large for an int is out of range.
    EXPECT_THROW(MakeTms("http://H:port/{z}"), std::invalid_argument);
    EXPECT_THROW(MakeTms("http://H:99999999999/{z}"), std::out_of_range);
    // Only http and https: another scheme is not taken for a host name.
    for (const char* url : {"ftp://H/{z}/{x}/{y}.png", "file:///etc/{z}", "gopher://H/x"})
        EXPECT_THROW(MakeTms(url), std::invalid_argument) << url;
    // Nothing that could change the request line.
    EXPECT_THROW(MakeTms("http://H/{z}/{x}/{y}.png\r\nX-Injected: 1"), std::invalid_argument);
    EXPECT_THROW(MakeTms("http://H/a b/{z}"), std::invalid_argument);
}

TEST(TileFetcherConfig, TilePathsKeepTheTemplateLiteral) {
    auto tms = MakeTms("https://H/{z}/{x}/{y}.png");
    EXPECT_EQ(tms->GetTilePath(3, 5, 2), "/3/5/2.png");
    EXPECT_EQ(tms->GetBaseUrl(), "https://H");
    // Placeholders may repeat and stand in any order; each occurrence is filled.
    EXPECT_EQ(MakeTms("http://H/{x}/{x}/{z}/{y}")->GetTilePath(12, 2205, 1430), "/2205/2205/12/1430");
    EXPECT_EQ(MakeTms("http://H/t/{z}/{x}/{y}")->GetTilePath(12, 2205, 1430), "/t/12/2205/1430");
    // A negative column is written as it is, neither wrapped nor refused.
    EXPECT_EQ(MakeTms("http://H/{z}/{x}/{y}")->GetTilePath(1, -1, 0), "/1/-1/0");
    // {-y} is the row counted from the south (TMS); other placeholders and encodings stay as written.
    EXPECT_EQ(MakeTms("http://H/{s}/{z}/{x}/{-y}.png?k=%7Bx%7D&b={{y}}")->GetTilePath(2, 1, 3),
              "/{s}/2/1/0.png?k=%7Bx%7D&b={3}");
    // The southern row is 2^zoom - 1 - y, here 16384 - 1 - 5823 = 10560.
    EXPECT_EQ(MakeTms("http://H/tms/{z}/{x}/{-y}.png")->GetTilePath(14, 8854, 5823), "/tms/14/8854/10560.png");
    EXPECT_EQ(MakeTms("http://H/{z}/{x}/{-y}")->GetTilePath(0, 0, 0), "/0/0/0");
    // Zoom 31 is the last one accepted for {-y}: its southernmost count, 2^31 - 1, is the largest
    // signed 32-bit number. Zoom 32 throws.
    EXPECT_EQ(MakeTms("http://H/{z}/{x}/{-y}")->GetTilePath(31, 0, 0), "/31/0/2147483647");
    EXPECT_THROW(MakeTms("http://H/{z}/{x}/{-y}")->GetTilePath(32, 0, 0), std::out_of_range);
}

TEST(TileFetcherConfig, VectorTilesAndCacheHashes) {
    // The type argument is left at 0, so type 1 comes from the URL here. The extension follows the
    // type and not the .png that ends the template.
    auto folder = MakeTms("http://H/pbfmaps/{z}/{x}/{y}.png");
    EXPECT_EQ(folder->GetTileType(), 1);
    EXPECT_EQ(folder->GetTileExtension(), ".pbf");
    auto typed = MakeTms("http://H/{z}/{x}/{y}", 1);
    EXPECT_EQ(typed->GetTileType(), 1);
    EXPECT_EQ(typed->GetTileExtension(), ".pbf");

    const std::string url = "http://H/{z}/{x}/{y}.png";
    // The hash covers the URL template as text, so any change in it, even the case of the host as
    // checked below, leads to another hash.
    EXPECT_EQ(MakeTms(url)->GetCacheHash(), Core::Fnv1a64(url));
    // The service's cache folder is named by the hash's low 32 bits, under the cache root.
    auto cached = MakeTms(url);
    cached->SetCacheRoot("/srv/tiles");
    // The folder name is the decimal form, 3037378434 for this URL.
    EXPECT_EQ(cached->GetServiceCacheDirPath(), "/srv/tiles/TmsCache/" + std::to_string(0xb50ab782u) + "/");
    EXPECT_NE(MakeTms(url)->GetCacheHash(), MakeTms("http://h/{z}/{x}/{y}.png")->GetCacheHash());
    // These fixed values hold the hash function still: a different result would rename the cache
    // folders, and tiles already stored would no longer be found.
    EXPECT_EQ(Core::Fnv1a64(""), 0xcbf29ce484222325ull);
    EXPECT_EQ(Core::Fnv1a64("a"), 0xaf63dc4c8601ec8cull);
}

TEST(TileFetcherConfig, TileValidityAndBounds) {
    auto tms = MakeTms("http://H/{z}/{x}/{y}.png");
    // Zoom 3 has columns 0 to 7, so 8 is refused, while -1 is expected to pass. Zoom 21 fails
    // because the default maximum is 20.
    EXPECT_FALSE(tms->IsTileValid(3, 8, 0));
    EXPECT_TRUE(tms->IsTileValid(3, -1, 0));
    EXPECT_FALSE(tms->IsTileValid(21, 0, 0));
    EXPECT_TRUE(tms->IsTileInRange(7, 7, 3));
    tms->SetMinZoom(2);
    EXPECT_FALSE(tms->IsTileValid(1, 0, 0));
    // Here the zoom comes last, whereas IsTileValid takes it first; all are plain numbers, so the
    // compiler does not notice a swap.
    const MapServices::LonLatBox box = tms->GetTileBounds(0, 0, 0);
    EXPECT_DOUBLE_EQ(box.min.x, -180.0);
    EXPECT_NEAR(box.max.y, 85.0511, 1e-4);
    // The range is not clamped to the world: at zoom 2 the last column is 3, yet longitude 190
    // gives 4.
    const MapServices::TileRange range = tms->GetTileRange({{170, -89}, {190, 89}}, 2);
    EXPECT_EQ(range.max.x, 4);
}

TEST(TileFetcherConfig, EmptyCacheRootMeansTheUsersCacheFolder) {
    const std::filesystem::path home = MapServicesTests::detail::MakeTemporaryFolder("zr-xdg-");
    {
        // The inner block ends before the folder is removed, so the variables are restored first.
        ScopedEnv xdg("XDG_CACHE_HOME", (home / "cache").string());
        auto tms = MakeTms("http://H/{z}/{x}/{y}.png");
        const std::string hash = std::to_string(tms->GetCacheHash() & 0xffffffffu);
        EXPECT_EQ(tms->GetServiceCacheDirPath(), (home / "cache").string() + "/TmsCache/" + hash + "/");
        // The zoom appears twice, as the folder and as the first part of the file name.
        EXPECT_EQ(tms->GetTileCacheFilePath(12, 2200, 1400),
                  (home / "cache").string() + "/TmsCache/" + hash + "/12/12_2200_1400.png");
        // This call creates the folders as well as naming them, which the permission checks below
        // rely on.
        const std::string folder = tms->GetMapTileDirPath(12);
        EXPECT_EQ(folder, (home / "cache").string() + "/TmsCache/" + hash + "/12");
        // Every folder made here is private.
        for (const std::filesystem::path& made :
             {home / "cache" / "TmsCache", home / "cache" / "TmsCache" / hash, std::filesystem::path(folder)}) {
            struct stat info {};
            ASSERT_EQ(stat(made.c_str(), &info), 0) << made;
            EXPECT_EQ(info.st_mode & 0777, 0700u) << made;
        }
        // An empty XDG_CACHE_HOME counts as unset, and the cache falls back to .cache under HOME.
        // The same fetcher now answers with the new path, so the environment is read at the call
        // and not at construction.
        ScopedEnv noXdg("XDG_CACHE_HOME", "");
        ScopedEnv homeVar("HOME", (home / "user").string());
        EXPECT_EQ(tms->GetServiceCacheDirPath(), (home / "user" / ".cache").string() + "/TmsCache/" + hash + "/");
    }
    std::filesystem::remove_all(home);
}

TEST(TileFetcherConfig, CacheFoldersOfOtherServicesAreNotUsed) {
    const std::filesystem::path root = MapServicesTests::detail::MakeTemporaryFolder("zr-cachekey-");
    auto tms = MakeTms("http://H/{z}/{x}/{y}.png?apikey=SECRET1");
    tms->SetCacheRoot(root.string());
    // Creating the zoom folder also writes CacheKey.txt, which is read next.
    tms->GetMapTileDirPath(3);
    const std::filesystem::path keyFile = std::filesystem::path(tms->GetServiceCacheDirPath()) / "CacheKey.txt";
    const std::string key = MapServicesTests::detail::ReadWholeFile(keyFile);
    // The key file lies on disk in plain text, so the credential must not be in it; the parameter
    // name stays, with its value masked.
    EXPECT_EQ(key.find("SECRET1"), std::string::npos) << key;
    EXPECT_NE(key.find("apikey=***"), std::string::npos) << key;

    // A folder whose key differs (as with two services whose low 32 bits collide).
    MapServicesTests::detail::WriteWholeFile(keyFile, "http://other/{z}/{x}/{y}.png\nsha256 0000\n");
    std::filesystem::create_directories(root / "TmsCache" / std::to_string(tms->GetCacheHash() & 0xffffffffu) / "3");
    MapServicesTests::detail::WriteWholeFile(tms->GetTileCacheFilePath(3, 5, 2), "foreign");
    // The same URL hashes to the same folder, but the key file now names another service. The tile
    // there must count as not cached although its file exists, and asking for the folder must
    // throw, so that tiles of two services never mix.
    auto other = MakeTms("http://H/{z}/{x}/{y}.png?apikey=SECRET1");
    other->SetCacheRoot(root.string());
    EXPECT_FALSE(other->IsTileCached(3, 5, 2));
    EXPECT_THROW(other->GetMapTileDirPath(3), std::runtime_error);
    std::filesystem::remove_all(root);
}

TEST(TileFetcherConfig, CacheFilesAreWrittenWhole) {
    namespace CacheFiles = MapServices::impl::CacheFiles;
    const std::filesystem::path folder = MapServicesTests::detail::MakeTemporaryFolder("zr-cachefiles-");
    const std::filesystem::path target = folder / "tile.png";
    CacheFiles::WriteFileAtomically(target, "abc", 3);
    // Writing to an existing file replaces it completely; the last argument is the length in
    // bytes.
    CacheFiles::WriteFileAtomically(target, "defg", 4);
    EXPECT_EQ(MapServicesTests::detail::ReadWholeFile(target), "defg");
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder))
        ++entries;
    EXPECT_EQ(entries, 1u); // no temporary left behind
    struct stat info {};
    ASSERT_EQ(stat(target.c_str(), &info), 0);
    // Only the owner may read or write the file.
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // Symbolic links are not followed, neither when reading nor inside the cache folders.
    MapServicesTests::detail::WriteWholeFile(folder / "secret", "secret");
    std::filesystem::create_symlink(folder / "secret", folder / "link.png");
    // A link reads as an empty result, whereas a link or a .. on the way to a new folder throws.
    EXPECT_FALSE(CacheFiles::ReadFileNoFollow(folder / "link.png", 1000));
    std::filesystem::create_directory(folder / "elsewhere");
    std::filesystem::create_directory_symlink(folder / "elsewhere", folder / "linked");
    EXPECT_THROW(CacheFiles::CreatePrivateDirectories(folder, "linked/3"), std::runtime_error);
    EXPECT_THROW(CacheFiles::CreatePrivateDirectories(folder, "../x"), std::runtime_error);
    // The limit is inclusive: the file has 4 bytes, so 3 throws and 4 succeeds.
    EXPECT_THROW(CacheFiles::ReadFileNoFollow(target, 3), std::length_error);
    auto read = CacheFiles::ReadFileNoFollow(target, 4);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->GetSize(), 4u);
    std::filesystem::remove_all(folder);
}

TEST(TileFetcherConfig, CredentialsAreRedactedInLogs) {
    using Platform::Logger::RedactCredentials;
    // The text mixes a template, a plain path and prose, and spells Token with a capital, so
    // parameters must be found anywhere and in either case. Each secret occurs once, and
    // style=plain must survive.
    const std::string redacted = RedactCredentials(
        "GET https://H/{z}/{x}/{y}.png?apikey=A1&Token=B2 failed; path /1/2/3.png?key=C3&access_token=D4"
        "&signature=E5&style=plain");
    for (const char* secret : {"A1", "B2", "C3", "D4", "E5"})
        EXPECT_EQ(redacted.find(secret), std::string::npos) << redacted;
    EXPECT_NE(redacted.find("style=plain"), std::string::npos) << redacted;
    EXPECT_NE(redacted.find("key=***"), std::string::npos) << redacted;
}

TEST(ServiceUrl, OriginsAreReadByThePlatformsUrlParser) {
    using MapServices::impl::ParseServiceOrigin;
    // Scheme and host come back in lower case, unlike the fetcher's GetHost, which keeps the case
    // as written.
    const auto origin = ParseServiceOrigin("HTTPS://Tiles.Example:8443/wmts?x=1");
    EXPECT_EQ(origin.Scheme, "https");
    EXPECT_EQ(origin.Host, "tiles.example");
    EXPECT_EQ(origin.Port, 8443);
    // An IPv6 host keeps its brackets, which separate its colons from the one before the port.
    EXPECT_EQ(ParseServiceOrigin("http://[::1]:8080/wms").Host, "[::1]");
    EXPECT_EQ(ParseServiceOrigin("http://[::1]:8080/wms").Port, 8080);
    EXPECT_EQ(ParseServiceOrigin("http://h?x").Port, 80);
    // What a request asks for: the rest as written, from "/".
    EXPECT_EQ(origin.Target, "/wmts?x=1");
    // A query without a path gets the leading slash that a request line needs.
    EXPECT_EQ(ParseServiceOrigin("http://h?x").Target, "/?x");
    EXPECT_EQ(ParseServiceOrigin("http://[::1]:8080").Target, "/");
    // Doubled slashes, a URL inside the query and the fragment all stay as written.
    EXPECT_EQ(ParseServiceOrigin("http://h//a//b?u=http://o/#f").Target, "//a//b?u=http://o/#f");
    for (const char* url : {"http://h:99999/", "http://h:8a/", "http://[::1/", "http:///wms", "http://u@h/", "ftp://h/",
                            "http://h/a b", "h/wms"}) {
        const std::string error = ::ZrTesting::ErrorOf([&] { ParseServiceOrigin(url); });
        // Searching from position 0 backwards makes this a test for the prefix alone; the reason
        // in the brackets differs from case to case.
        EXPECT_EQ(error.rfind("Service address refused (", 0), 0u) << url << ": " << error;
    }
}

TEST(ServiceUrl, ARefusedAddressIsShownWithoutCredentials) {
    using MapServices::impl::ParseServiceOrigin;
    // The message repeats the refused address, so credentials have to be masked even where parsing
    // failed. The whole text is compared: values of key parameters and the user part before @
    // become ***, while harmless parts such as layer=a stay readable.
    struct Case {
        const char* url;
        const char* error;
    } cases[] = {
        {"h/wms?apikey=K1&layer=a",
         "Service address refused (not an absolute http or https URL): h/wms?apikey=***&layer=a"},
        {"tiles/{z}.png?id_token=T1",
         "Service address refused (not an absolute http or https URL): tiles/{z}.png?id_token=***"},
        {"ftp://u:p@h/x?key=K2", "Service address refused (only http and https are allowed): ftp://***@h/x?key=***"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(::ZrTesting::ErrorOf([&] { ParseServiceOrigin(c.url); }), c.error) << c.url;
}

} // namespace
