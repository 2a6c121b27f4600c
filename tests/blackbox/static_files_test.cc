// The static file service as a browser sees it: files below static/ in the server's directory.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "base/testing/case_trace.h"
#include "blackbox/server_process.h"

namespace orvanta::testing {
namespace {

namespace fs = std::filesystem;

// Runs the server over a small tree of files and checks raw HTTP responses down to single header
// fields and bytes. The fixture starts the server first and fills static/ afterwards, and some
// tests add or change files later still, so the server has to look at the disk while it runs.
// Files made by the fixture get one fixed modification time, which makes Last-Modified and the
// conditional requests predictable. Larger contents repeat the alphabet, with letter i % 26 at
// offset i, so a range cut at the wrong place shows up in the body. Most tests use a new
// connection per request; those about connection behaviour keep one open.
std::string bytes_of_size(std::size_t size) {
  std::string text(size, '\0');
  for (std::size_t i = 0; i < size; ++i) text[i] = static_cast<char>('a' + i % 26);
  return text;
}

// A date field's value in the IMF-fixdate form for `seconds` since the epoch.
std::string imf_date(std::int64_t seconds) {
  // gmtime_r gives UTC, which is what the literal GMT promises. The day and month names are
  // English as long as the program stays in the default "C" locale. For example, 4102444800
  // becomes "Fri, 01 Jan 2100 00:00:00 GMT".
  char text[64];
  const time_t time = static_cast<time_t>(seconds);
  tm parts{};
  gmtime_r(&time, &parts);
  std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S GMT", &parts);
  return text;
}

void set_modified(const std::string& path, std::int64_t seconds) {
  // Access and modification time, both with zero nanoseconds, so the file's time is a whole second
  // like an HTTP date.
  const timespec times[2] = {{static_cast<time_t>(seconds), 0}, {static_cast<time_t>(seconds), 0}};
  // A failed ASSERT returns from this function only, so the caller carries on, with the test
  // already marked as failed.
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

// Fixture with a running server and a populated static/. The members are built before SetUp runs,
// so the server is already up when the first file is written.
class StaticFiles : public ::testing::Test {
 protected:
  static constexpr std::int64_t kModified = 784111777;  // Sun, 06 Nov 1994 08:49:37 GMT

  void SetUp() override {
    put("index.html", "<!doctype html><title>home</title>");
    put("app.js", "console.log(1);");
    put("thousand.bin", bytes_of_size(1000));
    put("empty.txt", "");
    put("docs/index.html", "docs");
    put("nodir/other.txt", "x");
    // Exists so that /a/b names a path that runs through a regular file.
    put("a", "a regular file");
    for (const char* name : {"archive.tar.gz", "README", ".env", "PHOTO.JPG", "style.css",
                             "module.mjs", "lib.cjs", "types.ts", "app.webmanifest"}) {
      put(name, "x");
    }
    // Sits one level above static/, exactly where a single step out of the served directory would
    // find it.
    dir_.write("secret.txt", "not to be served");
    fs::create_symlink(fs::path(dir_.path()) / "secret.txt", root() / "linked-secret.txt");
  }

  fs::path root() const { return fs::path(dir_.path()) / "static"; }

  void put(const std::string& name, std::string_view contents) {
    const fs::path path = root() / name;
    fs::create_directories(path.parent_path());
    dir_.write("static/" + name, contents);
    // Must come after the write, which would itself move the modification time.
    set_modified(path.string(), kModified);
  }

  // One GET (or another method) with extra header lines, on a connection of its own.
  static HttpResponse get(std::string_view target, std::string_view fields = "",
                          std::string_view method = "GET") {
    // `fields` must consist of whole lines, each ending in CRLF, because the next field follows
    // directly. Without "connection: close" the server could keep the connection open, and
    // exchange() reads until it is closed.
    return exchange(std::string(method) + " " + std::string(target) + " HTTP/1.1\r\n" +
                    std::string(fields) + "connection: close\r\n\r\n");
  }

  // Must stay above server_: members are built in this order and destroyed in reverse, so the
  // directory exists before the child starts and outlives it.
  TempDir dir_;
  ServerProcess server_{dir_};
};

TEST_F(StaticFiles, ServesTheIndexWithItsHeaders) {
  HttpResponse response = get("/");
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(response.body, "<!doctype html><title>home</title>");
  EXPECT_EQ(response.header("content-type"), "text/html");
  EXPECT_EQ(response.header("accept-ranges"), "bytes");
  EXPECT_EQ(response.header("last-modified"), "Sun, 06 Nov 1994 08:49:37 GMT");
  // The length of the index page: 15 for the doctype, 7 for the opening title tag, 4 for "home"
  // and 8 for the closing tag.
  EXPECT_EQ(response.header("content-length"), "34");
  // The service's fields in their order, then the connection's.
  EXPECT_NE(response.head.find("content-type: text/html\r\naccept-ranges: bytes\r\n"
                               "last-modified: Sun, 06 Nov 1994 08:49:37 GMT\r\n"
                               "content-length: 34\r\nconnection: close\r\ndate: "),
            std::string::npos)
      << response.head;
}

TEST_F(StaticFiles, DirectoriesRedirectOrServeTheirIndex) {
  struct Case {
    int line;
    std::string request;
    int status;
    // nullopt means that the response must have no Location field at all.
    std::optional<std::string> location;
    std::string body;
  };
  // A directory without its final slash is redirected, with the slash put before the query:
  // /docs?x=1 becomes /docs/?x=1. Escapes stay as they were sent, so /%64ocs becomes /%64ocs/. The
  // doubled slash of //docs has to shrink to one, since a browser would read a Location of //docs/
  // as a host named docs. A directory without an index gives 404, not a listing, and a slash after
  // a file's name is ignored.
  const Case cases[] = {
      {__LINE__, "GET /docs HTTP/1.1\r\n", 307, "/docs/", ""},
      {__LINE__, "GET /docs?x=1 HTTP/1.1\r\n", 307, "/docs/?x=1", ""},
      {__LINE__, "GET /docs? HTTP/1.1\r\n", 307, "/docs/?", ""},
      {__LINE__, "HEAD /docs HTTP/1.1\r\n", 307, "/docs/", ""},
      {__LINE__, "GET //docs HTTP/1.1\r\n", 307, "/docs/", ""},
      {__LINE__, "GET /%64ocs HTTP/1.1\r\n", 307, "/%64ocs/", ""},
      {__LINE__, "GET http://127.0.0.1:3030/docs?q HTTP/1.1\r\n", 307,
       "http://127.0.0.1:3030/docs/?q", ""},
      {__LINE__, "GET /docs/ HTTP/1.1\r\n", 200, std::nullopt, "docs"},
      {__LINE__, "GET /docs/?x=1 HTTP/1.1\r\n", 200, std::nullopt, "docs"},
      {__LINE__, "GET http://127.0.0.1:3030 HTTP/1.1\r\n", 200, std::nullopt,
       "<!doctype html><title>home</title>"},
      {__LINE__, "GET /nodir/ HTTP/1.1\r\n", 404, std::nullopt, ""},
      {__LINE__, "GET /app.js/ HTTP/1.1\r\n", 200, std::nullopt, "console.log(1);"},
      {__LINE__, "GET /a/b HTTP/1.1\r\n", 404, std::nullopt, ""},
      {__LINE__, "GET /missing.html HTTP/1.1\r\n", 404, std::nullopt, ""},
      {__LINE__, "GET /./docs/./index.html HTTP/1.1\r\n", 200, std::nullopt, "docs"},
  };
  for (const Case& c : cases) {
    const CaseTrace trace(c.line);
    HttpResponse response = exchange(c.request + "connection: close\r\n\r\n");
    EXPECT_EQ(response.status, c.status);
    EXPECT_EQ(response.header("location"), c.location);
    EXPECT_EQ(response.body, c.body);
  }
}

TEST_F(StaticFiles, TraversalNeverLeavesTheDirectory) {
  // A link inside static/ is the owner's choice and is followed.
  EXPECT_EQ(get("/linked-secret.txt").body, "not to be served");
  // The targets mix plain and escaped dots, escaped slashes and backslashes, malformed UTF-8,
  // absolute URLs and NUL bytes. Decoded naively, /a/..%2f..%2fsecret.txt is /a/../../secret.txt,
  // which leads from static/ to the secret.txt beside it.
  for (std::string_view target : {"/../secret.txt",
                                  "/%2e%2e/secret.txt",
                                  "/%2E%2e/secret.txt",
                                  "/.%2e/secret.txt",
                                  "/docs/../../secret.txt",
                                  "/a/..%2f..%2fsecret.txt",
                                  "/a/..%2F..%2Fsecret.txt",
                                  "/%2F..%2Fsecret.txt",
                                  "/%2f",
                                  "//../secret.txt",
                                  "/..%5csecret.txt",
                                  "/%5c..%5csecret.txt",
                                  "/%C0%AE%C0%AE/secret.txt",
                                  "/%FF",
                                  "/%e0%80%ae%e0%80%ae/x",
                                  "http://127.0.0.1:3030/../secret.txt",
                                  "http://localhost/%2e%2e/secret.txt",
                                  "/%2Fetc/passwd",
                                  "/%00",
                                  "/secret.txt%00.html"}) {
    SCOPED_TRACE(target);
    HttpResponse response = get(target);
    EXPECT_NE(response.body, "not to be served");
    // Either error will do, as the reason for refusing differs between targets; a redirect or a
    // 200 with other contents fails.
    EXPECT_TRUE(response.status == 404 || response.status == 500) << response.status;
  }
  // A NUL byte cannot be part of a file name: the service says so in its log.
  EXPECT_EQ(get("/index.html%00").status, 500);
}

TEST_F(StaticFiles, MethodsOtherThanGetAndHeadAreRefused) {
  // BREW is no registered method: an unknown name gets the same 405 as a known one.
  for (std::string_view method : {"POST", "PUT", "DELETE", "PATCH", "OPTIONS", "BREW"}) {
    SCOPED_TRACE(method);
    HttpResponse response = get("/index.html", "", method);
    EXPECT_EQ(response.status, 405);
    EXPECT_EQ(response.header("allow"), "GET,HEAD");
    EXPECT_EQ(response.body, "");
  }
}

TEST_F(StaticFiles, HeadHasTheHeadersOfGetAndNoBody) {
  for (std::string_view target : {"/index.html", "/empty.txt", "/docs/"}) {
    SCOPED_TRACE(target);
    Connection connection;
    // The range makes the comparison cover two outcomes: 206 for the two pages, and 416 for the
    // empty file, which has no byte 0. No "connection: close" is sent, because both requests share
    // the connection.
    const std::string fields = " HTTP/1.1\r\nrange: bytes=0-1\r\n\r\n";
    connection.send("HEAD " + std::string(target) + fields);
    // The client has to be told, since the response to a HEAD may announce a content-length whose
    // bytes never follow.
    HttpResponse head = connection.read_response(/*to_head=*/true);
    connection.send("GET " + std::string(target) + fields);
    // A body wrongly sent after the HEAD would be read here as the start of this response and
    // break it.
    HttpResponse full = connection.read_response();
    EXPECT_EQ(head.status, full.status);
    // The connection layer adds a zero length to an empty body of a GET only, and the two dates
    // may fall in different seconds.
    std::erase(full.headers, std::pair<std::string, std::string>("content-length", "0"));
    for (HttpResponse* response : {&head, &full}) {
      std::erase_if(response->headers, [](const auto& field) { return field.first == "date"; });
    }
    EXPECT_EQ(head.headers, full.headers);
    // Catches stray bytes after the second response, which no later read would notice.
    EXPECT_TRUE(connection.stays_quiet_for(std::chrono::milliseconds(100)));
  }
}

TEST_F(StaticFiles, ByteRanges) {
  const std::string file = bytes_of_size(1000);
  struct Case {
    int line;
    std::string_view range;
    int status;
    std::string content_range;
    std::string body;
  };
  // The Content-Range of a 416 gives only the full length, so that the client can ask again.
  const std::string all = "bytes */1000";
  // Both ends of a range are inclusive: 990- and -10 both mean bytes 990 to 999. An end past the
  // file is cut to 999, but a suffix longer than the file (-2000) is refused. Malformed ranges get
  // 416 too; they are not ignored in favour of the whole file. Two ranges that overlap, 0-4 and
  // 4-9, get an empty body, while the separate ones 0-4 and 10-14 get the multipart message.
  const Case cases[] = {
      {__LINE__, "bytes=0-99", 206, "bytes 0-99/1000", file.substr(0, 100)},
      {__LINE__, "bytes=990-", 206, "bytes 990-999/1000", file.substr(990)},
      {__LINE__, "bytes=-10", 206, "bytes 990-999/1000", file.substr(990)},
      {__LINE__, "bytes=0-5000", 206, "bytes 0-999/1000", file},
      {__LINE__, "bytes=-2000", 416, all, ""},
      {__LINE__, "bytes=1000-", 416, all, ""},
      {__LINE__, "bytes=5-2", 416, all, ""},
      {__LINE__, "bytes=01-5", 416, all, ""},
      {__LINE__, "bytes=+1-5", 416, all, ""},
      {__LINE__, "bytes= 0-5", 416, all, ""},
      {__LINE__, "bytes=0 -5", 416, all, ""},
      {__LINE__, "items=0-5", 416, all, ""},
      {__LINE__, "bytes=", 416, all, ""},
      {__LINE__, "bytes=-0", 416, all, ""},
      {__LINE__, "bytes=0-4,4-9", 416, all, ""},
      {__LINE__, "bytes=0-4,10-14", 416, all, "Cannot serve multipart range requests"},
      {__LINE__, "bytes=0-4, 10-14", 416, all, "Cannot serve multipart range requests"},
  };
  for (const Case& c : cases) {
    const CaseTrace trace(c.line, c.range);
    HttpResponse response = get("/thousand.bin", "range: " + std::string(c.range) + "\r\n");
    EXPECT_EQ(response.status, c.status);
    EXPECT_EQ(response.header("content-range"), c.content_range);
    EXPECT_EQ(response.body, c.body);
    EXPECT_EQ(response.header("content-length"), std::to_string(c.body.size()));
    EXPECT_EQ(response.header("content-type"), "application/octet-stream");
    EXPECT_EQ(response.header("accept-ranges"), "bytes");
    EXPECT_EQ(response.header("last-modified"), "Sun, 06 Nov 1994 08:49:37 GMT");
  }
  // Only the first Range field counts, and only when it is visible ASCII and tabs.
  EXPECT_EQ(get("/thousand.bin", "range: bytes=0-1\r\nrange: bytes=2-3\r\n").body, "ab");
  // The byte 0x80 makes the field count as absent, so the whole file comes back with 200, not 416.
  EXPECT_EQ(get("/thousand.bin", "range: bytes=0-1\x80\r\n").status, 200);
  // An empty file has no first byte, so even an open range from 0 cannot be satisfied.
  HttpResponse empty = get("/empty.txt", "range: bytes=0-\r\n");
  EXPECT_EQ(empty.status, 416);
  EXPECT_EQ(empty.header("content-range"), "bytes */0");
}

TEST_F(StaticFiles, ConditionalRequests) {
  const std::string forms[][2] = {
      // The file's time, and one second earlier, in each of the three forms.
      {"Sun, 06 Nov 1994 08:49:37 GMT", "Sun, 06 Nov 1994 08:49:36 GMT"},
      {"Sunday, 06-Nov-94 08:49:37 GMT", "Sunday, 06-Nov-94 08:49:36 GMT"},
      {"Sun Nov  6 08:49:37 1994", "Sun Nov  6 08:49:36 1994"},
  };
  for (const auto& [same, earlier] : forms) {
    SCOPED_TRACE(same);
    // A time equal to the file's own counts as not modified; one second earlier is enough to get
    // the file again.
    HttpResponse not_modified = get("/index.html", "if-modified-since: " + same + "\r\n");
    EXPECT_EQ(not_modified.status, 304);
    EXPECT_EQ(not_modified.body, "");
    EXPECT_EQ(not_modified.header("content-type"), std::nullopt);
    EXPECT_EQ(not_modified.header("last-modified"), std::nullopt);
    EXPECT_EQ(not_modified.header("accept-ranges"), std::nullopt);
    EXPECT_EQ(get("/index.html", "if-modified-since: " + earlier + "\r\n").status, 200);
    // Both conditions fail here: the file is newer than `earlier` and not newer than `same`. The
    // 412 has to win over the 304.
    HttpResponse failed = get("/index.html", "if-unmodified-since: " + earlier +
                                                 "\r\nif-modified-since: " + same + "\r\n");
    EXPECT_EQ(failed.status, 412);
    EXPECT_EQ(failed.header("content-type"), std::nullopt);
    EXPECT_EQ(get("/index.html", "if-unmodified-since: " + same + "\r\n").status, 200);
  }
  // A later date is not special; a date of no valid form, or a wrong weekday, is ignored.
  EXPECT_EQ(get("/index.html", "if-modified-since: " + imf_date(4102444800) + "\r\n").status, 304);
  // A lenient parser would take the second and third for the file's own time and answer 304. The
  // last names a day that November does not have.
  for (std::string_view bad : {"yesterday", "Mon, 06 Nov 1994 08:49:37 GMT",
                               "Sun, 06 Nov 1994 08:49:37 UTC", "Sun, 31 Nov 1994 08:49:37 GMT"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(get("/index.html", "if-modified-since: " + std::string(bad) + "\r\n").status, 200);
    EXPECT_EQ(get("/index.html", "if-unmodified-since: " + std::string(bad) + "\r\n").status, 200);
  }
  // The conditions come before the range.
  EXPECT_EQ(get("/thousand.bin",
                "range: bytes=0-1\r\nif-modified-since: Sun, 06 Nov 1994 08:49:37 GMT\r\n")
                .status,
            304);
}

TEST_F(StaticFiles, ModificationTimesNoHttpDateCanHold) {
  // The start of 1969, before the epoch, and the first second of the year 10000, which no longer
  // fits a four-digit year. The file must still be served, only without Last-Modified.
  for (std::int64_t seconds : {std::int64_t{-86400 * 365}, std::int64_t{253402300800}}) {
    SCOPED_TRACE(seconds);
    const std::string path = (root() / "app.js").string();
    set_modified(path, seconds);
    struct stat status {};
    ASSERT_EQ(::stat(path.c_str(), &status), 0);
    if (status.st_mtime != seconds) continue;  // beyond what this file system stores
    HttpResponse response = get("/app.js");
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.header("last-modified"), std::nullopt);
    EXPECT_EQ(response.body, "console.log(1);");
  }
}

TEST_F(StaticFiles, MediaTypesByExtension) {
  struct Case {
    std::string_view target;
    std::string_view type;
  };
  // Only the last extension counts (.tar.gz is gzip), and its case does not. A name that merely
  // starts with a dot has no extension, and neither that nor an unknown extension is an error:
  // both fall back to application/octet-stream. A directory takes the type of its index.html.
  const Case cases[] = {
      {"/archive.tar.gz", "application/gzip"},
      {"/README", "application/octet-stream"},
      {"/.env", "application/octet-stream"},
      {"/PHOTO.JPG", "image/jpeg"},
      {"/style.css", "text/css"},
      {"/app.js", "text/javascript"},
      {"/module.mjs", "application/javascript"},
      {"/lib.cjs", "application/octet-stream"},
      {"/types.ts", "video/vnd.dlna.mpeg-tts"},
      {"/app.webmanifest", "application/manifest+json"},
      {"/docs/", "text/html"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    EXPECT_EQ(get(c.target).header("content-type"), c.type);
  }
}

TEST_F(StaticFiles, FileSystemErrorsAreSorted) {
  // A symbolic-link loop is the server's problem: 500, and one line in its log.
  fs::create_symlink("loop-b", root() / "loop-a");
  fs::create_symlink("loop-a", root() / "loop-b");
  EXPECT_EQ(get("/loop-a").status, 500);
  EXPECT_EQ(get("/loop-a", "", "HEAD").status, 500);
  // A response does not show that its log line has reached the output file, so the output is read
  // only after this bounded wait.
  EXPECT_TRUE(server_.wait_for_output_lines("", 2));
  const std::string out = server_.out();
  EXPECT_NE(out.find("Failed to read file"), std::string::npos) << out;
  EXPECT_NE(out.find("Too many levels of symbolic links (os error 40)"), std::string::npos) << out;
  // An index.html that is a directory cannot be sent.
  fs::create_directories(root() / "deep" / "index.html");
  EXPECT_EQ(get("/deep/").status, 500);
  // Missing files and paths through a regular file are simply not there.
  EXPECT_EQ(get("/missing").status, 404);
  EXPECT_EQ(get("/a/b").status, 404);
  // Linux file systems commonly allow 255 bytes for one name. The resulting error counts as a
  // failure to read, unlike a missing file, hence 500 and not 404.
  EXPECT_EQ(get("/" + std::string(300, 'n')).status, 500);  // a name too long
}

TEST_F(StaticFiles, ConnectionBehaviourOnStaticPaths) {
  // Pipelined requests, a large body among them, answered in order on one kept-alive connection.
  const std::string large = bytes_of_size(300000);
  put("large.bin", large);
  Connection connection;
  // All four requests go out before anything is read, so the server has to hold the later ones
  // while it sends the 300000 bytes of the first.
  connection.send(
      "GET /large.bin HTTP/1.1\r\n\r\nHEAD /app.js HTTP/1.1\r\n\r\n"
      "GET /app.js HTTP/1.0\r\nconnection: keep-alive\r\n\r\nGET /app.js HTTP/1.0\r\n\r\n");
  HttpResponse first = connection.read_response();
  EXPECT_EQ(first.status, 200);
  EXPECT_EQ(first.body, large);
  HttpResponse head = connection.read_response(/*to_head=*/true);
  // The size of app.js, although no body follows; the next response starts right after this head.
  EXPECT_EQ(head.header("content-length"), "15");
  HttpResponse kept = connection.read_response();
  EXPECT_TRUE(kept.status_line.starts_with("HTTP/1.0 200"));
  // HTTP/1.0 closes by default, so the server has to confirm that it keeps the connection open.
  EXPECT_EQ(kept.header("connection"), "keep-alive");
  EXPECT_EQ(connection.read_response().body, "console.log(1);");
  // The last request was HTTP/1.0 without keep-alive, so the server ends the connection after
  // answering it.
  EXPECT_TRUE(connection.closed_by_server());
}

// The same server in a directory where static/ is never created: it must start all the same and
// treat the missing directory like a missing file, not as a read error with status 500.
class StaticFilesWithoutDirectory : public ::testing::Test {
 protected:
  TempDir dir_;
  ServerProcess server_{dir_};
};

TEST_F(StaticFilesWithoutDirectory, EveryPathIsNotFound) {
  for (std::string_view target : {"/", "/index.html", "/docs/", "/a/b"}) {
    SCOPED_TRACE(target);
    EXPECT_EQ(request("GET", target).status, 404);
  }
}

}  // namespace
}  // namespace orvanta::testing
