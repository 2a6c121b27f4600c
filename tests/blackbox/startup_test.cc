// Start-up, the data file across restarts, and saving when the file cannot be written.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "blackbox/server_process.h"

namespace orvanta::testing {
namespace {

// Each test puts a data file, a directory, a link or nothing into a fresh temporary directory,
// starts the server there as a child process and talks to it over HTTP. It then compares the
// responses with what the server leaves behind: its captured output, its exit status and the files
// on disk. The port is fixed, so one server must be gone before the next one starts, which the
// scopes of the ServerProcess objects see to. The TempDir is declared before the server, so the
// child is killed before the directory object goes.
constexpr std::string_view kBanner = "Orvanta running at http://127.0.0.1:3030\n";

// `details` holds an object so that the first-save test can check how a nested level is indented.
constexpr std::string_view kNewEntry =
    R"({"template_type":"task","title":"Water the plants","details":{"room":"kitchen"}})";

// Two entries in the data file's own form; the second one is older.
constexpr std::string_view kDataFile = R"([
  {
    "id": "0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d",
    "template_type": "task",
    "title": "Newer",
    "description": "",
    "tags": [
      "a",
      "b"
    ],
    "frequency": null,
    "status": "Active",
    "event_date": null,
    "details": {
      "a": 1,
      "b": [
        1.5,
        -2,
        {}
      ]
    },
    "created_at": "2024-05-02T10:00:00.123400Z",
    "updated_at": null
  },
  {
    "id": "11111111-2222-4333-8444-555555555555",
    "template_type": "note",
    "title": "Older",
    "description": "d",
    "tags": [],
    "frequency": "daily",
    "status": "Done",
    "event_date": "2024-06-01T00:00:00Z",
    "details": null,
    "created_at": "2024-05-01T10:00:00Z",
    "updated_at": "2024-05-03T10:00:00.000000001Z"
  }
])";

TEST(StartUp, PrintsBannerAndServesEmptyStoreWithoutCreatingDataFile) {
  TempDir dir;
  ServerProcess server(dir);
  EXPECT_EQ(request("GET", "/api/entries").body, "[]");
  EXPECT_EQ(server.out(), kBanner);
  EXPECT_EQ(server.err(), "");
  EXPECT_FALSE(dir.exists("data.json"));
}

// A listening socket on the server's port, closed when the object goes.
class PortBlocker {
 public:
  PortBlocker() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Lets the bind succeed while connections of earlier tests on this port are still in
    // TIME_WAIT.
    int on = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(kPort);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Listening matters as well as binding: Linux lets two sockets with SO_REUSEADDR share an
    // address as long as neither listens. A failed socket() leaves -1 here, so bind fails and
    // bound_ stays false.
    bound_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
             ::listen(fd_, 1) == 0;
  }
  ~PortBlocker() { ::close(fd_); }
  bool bound() const { return bound_; }

 private:
  int fd_ = -1;
  bool bound_ = false;
};

TEST(StartUp, PortInUseIsReportedWithStatus101AfterTheBanner) {
  TempDir dir;
  PortBlocker blocker;
  ASSERT_TRUE(blocker.bound());
  // This server never gets the port, so the constructor must not wait for it.
  ServerProcess server(dir, {.environment = {}, .wait_for_port = false});
  // A nullopt, from a signal or a timeout, compares unequal to 101 and fails too.
  EXPECT_EQ(server.wait_exit(), 101);
  EXPECT_EQ(server.out(), kBanner);
  EXPECT_NE(server.err().find("Address already in use"), std::string::npos) << server.err();
}

TEST(StartUp, BannerWriteFailureExitsWith101BeforeBinding) {
  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  ::close(pipe_fds[0]);  // nobody will read the banner
  TempDir dir;
  // The read end is already closed, so the child's first write to its standard output fails with
  // EPIPE.
  ServerProcess server(dir, {.environment = {}, .wait_for_port = false, .stdout_fd = pipe_fds[1]});
  ::close(pipe_fds[1]);
  // An exit status, not nullopt, also shows that SIGPIPE did not kill the child.
  EXPECT_EQ(server.wait_exit(), 101);
  EXPECT_NE(server.err().find("failed printing to stdout: Broken pipe"), std::string::npos)
      << server.err();
  EXPECT_FALSE(port_open());
}

TEST(DataFile, LoadsInFileOrderAndWritesBackTheSameBytes) {
  TempDir dir;
  dir.write("data.json", kDataFile);
  {
    // Lives only in this block: it is killed at the closing brace, which frees the port for
    // `again` to load the rewritten file.
    ServerProcess server(dir);
    HttpResponse list = request("GET", "/api/entries");
    EXPECT_NE(list.body.find(R"("title":"Newer")"), std::string::npos);
    EXPECT_LT(list.body.find("Newer"), list.body.find("Older"));
    // Deleting an identifier that no entry has still rewrites the file, byte for byte the same.
    EXPECT_EQ(request("DELETE", "/api/entries/99999999-2222-4333-8444-555555555555").status, 204);
    // Read without waiting, so the save has to be finished before the server answers.
    EXPECT_EQ(dir.read("data.json"), kDataFile);
    EXPECT_EQ(server.out(), std::string(kBanner) + "Database saved to data.json\n");
  }
  ServerProcess again(dir);
  HttpResponse list = request("GET", "/api/entries");
  // The nine fractional digits have now survived a load, a save and a second load.
  EXPECT_NE(list.body.find(R"("updated_at":"2024-05-03T10:00:00.000000001Z")"), std::string::npos);
}

TEST(DataFile, FirstSaveCreatesThePrettyFile) {
  TempDir dir;
  ServerProcess server(dir);
  HttpResponse created = request("POST", "/api/entries", kNewEntry);
  ASSERT_EQ(created.status, 200);
  const std::string text = dir.read("data.json");
  EXPECT_TRUE(text.starts_with("[\n  {\n    \"id\": \"")) << text;
  EXPECT_NE(text.find("\n    \"details\": {\n      \"room\": \"kitchen\"\n    },\n"),
            std::string::npos)
      << text;
  EXPECT_TRUE(text.ends_with("\n  }\n]")) << text;
  struct stat info {};
  ASSERT_EQ(::stat(dir.file("data.json").c_str(), &info), 0);
  // umask() can only be read by setting it, so the old mask is put back at once.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  // The child inherits this process's mask: with 022, the expected mode is 0666 & ~022 = 0644.
  EXPECT_EQ(info.st_mode & 0777, 0666 & ~mask);
}

TEST(DataFile, UnreadableFileStartsEmptyAndIsKeptAtTheFirstSave) {
  // In order: no JSON at all, a byte order mark before a valid array, an object instead of an
  // array, text after the array, an entry lacking fields, and a string that is not UTF-8.
  const std::string unreadable[] = {"",     "\xEF\xBB\xBF[]",      "{}",
                                    "[] x", "[{\"title\":\"t\"}]", "[\"\xFF\"]"};
  for (const std::string& contents : unreadable) {
    SCOPED_TRACE(contents);
    TempDir dir;
    dir.write("data.json", contents);
    ServerProcess server(dir);
    EXPECT_EQ(request("GET", "/api/entries").body, "[]");
    EXPECT_EQ(server.err(), "");
    ASSERT_EQ(request("POST", "/api/entries", kNewEntry).status, 200);
    // The end of the kept file's name is not known here, so the directory is searched by prefix.
    std::string kept;
    for (const auto& file : std::filesystem::directory_iterator(dir.path())) {
      if (file.path().filename().string().starts_with("data.json.unreadable-")) {
        kept = file.path().filename().string();
      }
    }
    ASSERT_FALSE(kept.empty());
    EXPECT_EQ(dir.read(kept), contents);
    EXPECT_NE(server.err().find(kept), std::string::npos) << server.err();
    EXPECT_NE(dir.read("data.json").find("Water the plants"), std::string::npos);
  }
}

TEST(DataFile, EmptyArrayLoadsWithoutKeepingAnything) {
  for (const char* contents : {"[]", "[]\n", " \t\r\n[ ]\n"}) {
    TempDir dir;
    dir.write("data.json", contents);
    ServerProcess server(dir);
    ASSERT_EQ(request("POST", "/api/entries", kNewEntry).status, 200);
    EXPECT_EQ(server.err(), "");
    // The captured output lies outside this directory, so a count of one means data.json alone,
    // with no kept copy or temporary file left over.
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& file : std::filesystem::directory_iterator(dir.path())) {
      ++files;
    }
    EXPECT_EQ(files, 1u);
  }
}

TEST(DataFile, DirectoryInPlaceOfTheFileFailsEverySaveButKeepsServing) {
  TempDir dir;
  std::filesystem::create_directory(dir.file("data.json"));
  ServerProcess server(dir);
  ASSERT_EQ(request("POST", "/api/entries", kNewEntry).status, 200);
  ASSERT_EQ(request("POST", "/api/entries", kNewEntry).status, 200);
  EXPECT_EQ(server.err(),
            "CRITICAL ERROR: Could not save data.json: Is a directory (os error 21)\n"
            "CRITICAL ERROR: Could not save data.json: Is a directory (os error 21)\n");
  EXPECT_EQ(server.out(), kBanner);
  const std::string list = request("GET", "/api/entries").body;
  // The first and last match differ only when the title occurs at least twice, so both entries
  // must be listed.
  EXPECT_NE(list.find("Water the plants"), list.rfind("Water the plants"));
}

TEST(DataFile, SymbolicLinkIsFollowedAndKept) {
  TempDir dir;
  std::filesystem::create_directory(dir.file("real"));
  dir.write("real/store.json", "[]");
  // The relative target is resolved from the link's own directory. A save that renamed a new file
  // over data.json would destroy the link and leave store.json at "[]".
  std::filesystem::create_symlink("real/store.json", dir.file("data.json"));
  ServerProcess server(dir);
  ASSERT_EQ(request("POST", "/api/entries", kNewEntry).status, 200);
  EXPECT_TRUE(std::filesystem::is_symlink(dir.file("data.json")));
  EXPECT_NE(dir.read("real/store.json").find("Water the plants"), std::string::npos);
}

}  // namespace
}  // namespace orvanta::testing
