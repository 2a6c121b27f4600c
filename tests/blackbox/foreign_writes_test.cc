// Another process writing into data.json while the server saves: what it wrote never reaches a
// file the server writes, and what the server holds is what a restart loads.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "blackbox/server_process.h"

namespace orvanta::testing {
namespace {

constexpr char kForeign = '#';  // in no entry's text

// A data file of `count` entries of about 500 bytes each.
std::string entries(int count) {
  std::string file = "[";
  for (int i = 0; i < count; ++i) {
    if (i > 0) file += ',';
    file += R"({"template_type":"task","title":"entry )" + std::to_string(i) +
            R"(","description":")" + std::string(360, 'd') +
            R"(","tags":["home"],"details":{"n":)" + std::to_string(i) +
            R"(},"created_at":"2030-01-16T09:00:00.123456Z"})";
  }
  return file + "]";
}

std::string read_file(int fd) {
  std::string text;
  char buffer[1 << 16];
  for (ssize_t got;
       (got = ::pread(fd, buffer, sizeof buffer, static_cast<off_t>(text.size()))) > 0;)
    text.append(buffer, static_cast<std::size_t>(got));
  return text;
}

TEST(ForeignWrites, AByteWrittenIntoTheDataFileDuringSavesIsNeverCarriedOn) {
  // Under an emulator every save takes far longer: fewer and smaller ones.
  const bool emulated = sizeof ORVANTA_EMULATOR > 1;
  const int kEntries = emulated ? 1000 : 6000;
  const int kSaves = emulated ? 10 : 40;
  TempDir dir;
  dir.write("data.json", entries(kEntries));
  std::optional<ServerProcess> server(std::in_place, dir);
  const std::string body = R"({"template_type":"task","title":"new","details":null})";
  // The first save lays every entry out; from the second on they are copied from the file the
  // one before wrote.
  ASSERT_EQ(request("POST", "/api/entries", body).status, 200);
  ASSERT_TRUE(server->wait_for_output_lines("Database saved to", 1));
  const std::string path = dir.file("data.json");
  const std::string first = dir.read("data.json");
  // A byte of a title late in the file, which old entries keep from save to save.
  const std::size_t at = first.find("\"entry " + std::to_string(kEntries * 9 / 10) + "\"") + 1;
  ASSERT_NE(at, std::string::npos);
  const char original = first[at];

  // The other process: while a save runs, turns the byte into kForeign and back, again and
  // again, in the file that was data.json when the save began, which the save copies from.
  std::mutex mutex;
  std::condition_variable changed;
  enum class Phase { kIdle, kStart, kMeddling, kStop, kQuit } phase = Phase::kIdle;
  ino_t meddled = 0;
  auto set_phase = [&](Phase next, Phase awaited) {
    std::unique_lock lock(mutex);
    phase = next;
    changed.notify_all();
    changed.wait(lock, [&] { return phase == awaited; });
  };
  std::thread meddler([&] {
    std::unique_lock lock(mutex);
    for (;;) {
      changed.wait(lock, [&] { return phase == Phase::kStart || phase == Phase::kQuit; });
      if (phase == Phase::kQuit) return;
      const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
      struct stat info {};
      ::fstat(fd, &info);
      meddled = info.st_ino;
      phase = Phase::kMeddling;
      changed.notify_all();
      while (phase == Phase::kMeddling) {
        lock.unlock();
        for (int i = 0; i < 100; ++i) {
          (void)::pwrite(fd, &kForeign, 1, static_cast<off_t>(at));
          (void)::pwrite(fd, &original, 1, static_cast<off_t>(at));
        }
        lock.lock();
      }
      ::close(fd);
      phase = Phase::kIdle;
      changed.notify_all();
    }
  });
  for (int i = 0; i < kSaves; ++i) {
    set_phase(Phase::kStart, Phase::kMeddling);
    ASSERT_EQ(request("POST", "/api/entries", body).status, 200);
    set_phase(Phase::kStop, Phase::kIdle);
    // The file the save wrote, a new one, holds no foreign byte.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    struct stat info {};
    ::fstat(fd, &info);
    const std::string text = read_file(fd);
    ::close(fd);
    EXPECT_NE(info.st_ino, meddled);
    EXPECT_EQ(text.find(kForeign), std::string::npos) << "save " << i;
  }
  {
    std::lock_guard lock(mutex);
    phase = Phase::kQuit;
    changed.notify_all();
  }
  meddler.join();
  EXPECT_TRUE(
      server->wait_for_output_lines("Database saved to", static_cast<std::size_t>(kSaves) + 1));
  EXPECT_EQ(server->err(), "");

  const std::string before = request("GET", "/api/entries").body;
  server.reset();
  server.emplace(dir);
  const std::string after = request("GET", "/api/entries").body;
  EXPECT_EQ(after.size(), before.size());
  EXPECT_TRUE(after == before) << "the list after the restart is not the list before it";
  EXPECT_EQ(after.find(kForeign), std::string::npos);
}

}  // namespace
}  // namespace orvanta::testing
