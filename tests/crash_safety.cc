// Crash safety of the data file, proven against the real binary: several keep-alive connections
// send a stream of POST, PUT and DELETE requests while the server is killed with SIGKILL at random
// moments and started again in the same directory, over and over.
//
// Every change that was answered must be in data.json after the kill (an answer is sent only
// after the save of its change); the one change per connection that was sent but not answered may
// or may not be; nothing else may appear or go. data.json must parse after every kill, and once
// the next start has served one request no temporary file of a save may be left beside it.
//
//   crash_safety [KILLS [MAX_SECONDS]]    (defaults: 200 kills, at most 120 s)
//
// It starts servers on the service's fixed port: run it where no other server listens there.
//
// Prints the kills, the kills that found a save under way, the answered changes checked and
// every violation; exits 1 when there was a violation or fewer kills than asked within the time.
#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "blackbox/server_process.h"
#include "json/reader.h"

namespace orvanta::testing {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kConnections = 4;
// Entries loaded at every start and never changed: each save writes them too, so that saves take
// long enough for kills to land inside them.
constexpr std::size_t kSeedEntries = 400;
// Changes stop growing a connection's own entries beyond this many.
constexpr std::size_t kMaxOwned = 30;

std::string random_uuid(std::mt19937_64& random) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  for (int i = 0; i < 32; ++i) {
    auto digit = static_cast<unsigned>(random() % 16);
    if (i == 12) digit = 4;                // version 4
    if (i == 16) digit = 8 | (digit & 3);  // RFC 4122 variant
    if (i == 8 || i == 12 || i == 16 || i == 20) text += '-';
    text += kHex[digit];
  }
  return text;
}

std::string entry_body(const std::string& id, const std::string& title) {
  return R"({"id":")" + id + R"(","template_type":"task","title":")" + title +
         R"(","description":"written by the crash test to make each save take a while",)"
         R"("tags":["crash","safety"],"details":{"kind":"crash","n":[1,2,3]}})";
}

// The state of one entry: its title, or absent.
using State = std::optional<std::string>;

struct Change {
  enum class Kind { kCreate, kUpdate, kDelete } kind;
  std::string id;
  std::string title;  // after the change (create, update)
  State after() const { return kind == Kind::kDelete ? State() : State(title); }
};

// One connection's own entries as the file must hold them, and its change in flight.
struct Client {
  std::map<std::string, std::string> answered;  // id → title
  std::optional<Change> in_flight;
  std::size_t answered_changes = 0;  // since the last check
  std::mt19937_64 random;
  unsigned next_title = 0;
  std::vector<std::string> violations;  // found while running (unexpected answers)
};

std::string raw_request(const Change& change) {
  std::string head;
  std::string body;
  switch (change.kind) {
    case Change::Kind::kCreate:
      body = entry_body(change.id, change.title);
      head = "POST /api/entries HTTP/1.1\r\n";
      break;
    case Change::Kind::kUpdate:
      body = entry_body(change.id, change.title);
      head = "PUT /api/entries/" + change.id + " HTTP/1.1\r\n";
      break;
    case Change::Kind::kDelete:
      head = "DELETE /api/entries/" + change.id + " HTTP/1.1\r\n";
      break;
  }
  head += "host: 127.0.0.1:3030\r\n";
  if (!body.empty()) head += "content-type: application/json\r\n";
  head += "content-length: " + std::to_string(body.size()) + "\r\n\r\n";
  return head + body;
}

Change next_change(Client& client, std::size_t connection) {
  Change change;
  const auto roll = client.random() % 10;
  const bool create =
      client.answered.size() < 3 || (roll < 4 && client.answered.size() < kMaxOwned);
  if (create) {
    change.kind = Change::Kind::kCreate;
    change.id = random_uuid(client.random);
  } else {
    auto it = client.answered.begin();
    std::advance(it, static_cast<long>(client.random() % client.answered.size()));
    change.id = it->first;
    change.kind = roll < 8 ? Change::Kind::kUpdate : Change::Kind::kDelete;
  }
  // Formatted: g++ 12 at -O3 warns falsely (-Wrestrict) about `"c" + std::to_string(...)`.
  char title[48];
  std::snprintf(title, sizeof title, "c%zu-%u", connection, client.next_title++);
  change.title = title;
  return change;
}

// Sends changes one after another until the connection fails (the server was killed).
void run_client(Client& client, std::size_t connection, const std::atomic<bool>& stop) {
  try {
    Connection socket;
    while (!stop.load()) {
      Change change = next_change(client, connection);
      client.in_flight = change;
      socket.send(raw_request(change));
      const HttpResponse response = socket.read_response();
      const int expected = change.kind == Change::Kind::kDelete ? 204 : 200;
      if (response.status != expected) {
        client.violations.push_back(change.id + ": answered " + response.status_line + " where " +
                                    std::to_string(expected) + " was due");
        return;  // the change's effect is unknown: it stays in flight
      }
      if (State after = change.after()) {
        client.answered[change.id] = *after;
      } else {
        client.answered.erase(change.id);
      }
      client.in_flight.reset();
      ++client.answered_changes;
    }
  } catch (const std::exception&) {
    // The connection ended: the change in flight, if any, was not answered.
  }
}

struct FileContent {
  std::map<std::string, std::string> titles;  // id → title
  std::vector<std::string> problems;
};

FileContent read_data_file(const TempDir& dir) {
  FileContent content;
  const std::string text = dir.read("data.json");
  auto value = json::parse(text, json::kRequestDepthLimit + 1);
  if (!value.ok()) {
    content.problems.push_back("data.json does not parse (" + std::to_string(text.size()) +
                               " bytes): " + value.error().detail());
    return content;
  }
  if (value->kind() != json::Value::Kind::kArray) {
    content.problems.push_back("data.json holds no array");
    return content;
  }
  for (const json::Value& entry : value->as_array()) {
    std::string id;
    std::string title;
    if (entry.kind() == json::Value::Kind::kObject) {
      for (const auto& [key, member] : entry.as_object()) {
        if (member.kind() != json::Value::Kind::kString) continue;
        if (key == "id") id = member.as_string();
        if (key == "title") title = member.as_string();
      }
    }
    if (id.empty()) {
      content.problems.push_back("an element of data.json has no id");
    } else if (!content.titles.emplace(id, title).second) {
      content.problems.push_back("data.json holds " + id + " twice");
    }
  }
  return content;
}

// Names in the directory that a save leaves while it runs.
std::vector<std::string> temp_files(const TempDir& dir) {
  std::vector<std::string> found;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with(".data.json.tmp-")) found.push_back(name);
  }
  return found;
}

std::string describe(const State& state) { return state ? "\"" + *state + "\"" : "absent"; }

struct Totals {
  std::size_t kills = 0;
  std::size_t kills_during_saves = 0;
  std::size_t changes_checked = 0;
  std::vector<std::string> violations;

  void violation(std::size_t kill, const std::string& what) {
    // One broken file makes every later check fail too: the first ones tell the story.
    constexpr std::size_t kShown = 20;
    if (violations.size() < kShown) {
      std::fprintf(stderr, "VIOLATION after kill %zu: %s\n", kill, what.c_str());
    }
    violations.push_back(what);
  }
};

// Compares the file with what the clients were answered, then takes the file's state as theirs.
void check_after_kill(const TempDir& dir, const std::map<std::string, std::string>& seeds,
                      std::vector<Client>& clients, Totals& totals) {
  FileContent file = read_data_file(dir);
  for (const std::string& problem : file.problems) totals.violation(totals.kills, problem);
  if (!file.problems.empty()) return;

  std::set<std::string> known;
  for (const auto& [id, title] : seeds) {
    known.insert(id);
    auto found = file.titles.find(id);
    if (found == file.titles.end() || found->second != title) {
      totals.violation(totals.kills, "loaded entry " + id + " changed or lost");
    }
  }
  for (Client& client : clients) {
    for (const std::string& problem : client.violations) totals.violation(totals.kills, problem);
    client.violations.clear();
    std::set<std::string> ids;
    for (const auto& [id, title] : client.answered) ids.insert(id);
    if (client.in_flight) ids.insert(client.in_flight->id);
    for (const std::string& id : ids) {
      known.insert(id);
      const auto answered = client.answered.find(id);
      const State due = answered == client.answered.end() ? State() : State(answered->second);
      const auto found = file.titles.find(id);
      const State held = found == file.titles.end() ? State() : State(found->second);
      const bool in_flight = client.in_flight && client.in_flight->id == id;
      if (held != due && !(in_flight && held == client.in_flight->after())) {
        totals.violation(totals.kills, id + " is " + describe(held) + " in data.json, " +
                                           describe(due) + " was answered");
      }
      if (held) {
        client.answered[id] = *held;
      } else {
        client.answered.erase(id);
      }
    }
    client.in_flight.reset();
    totals.changes_checked += client.answered_changes;
    client.answered_changes = 0;
  }
  for (const auto& [id, title] : file.titles) {
    if (!known.contains(id))
      totals.violation(totals.kills, "data.json holds " + id + ", never sent");
  }
}

int run(std::size_t wanted_kills, std::chrono::seconds max_time) {
  TempDir dir;
  std::mt19937_64 random(std::random_device{}());
  std::map<std::string, std::string> seeds;
  std::string seed_file = "[";
  for (std::size_t i = 0; i < kSeedEntries; ++i) {
    const std::string id = random_uuid(random);
    const std::string title = "seed-" + std::to_string(i);
    seeds[id] = title;
    if (i > 0) seed_file += ",";
    seed_file += entry_body(id, title);
  }
  dir.write("data.json", seed_file + "]");

  std::vector<Client> clients(kConnections);
  for (Client& client : clients) client.random.seed(random());
  Totals totals;
  const auto deadline = Clock::now() + max_time;
  std::uniform_int_distribution<int> delay_ms(1, 80);
  while (totals.kills < wanted_kills && Clock::now() < deadline) {
    auto server = std::make_unique<ServerProcess>(dir);
    // One request served, and the start has dealt with what the last kill left.
    if (request("GET", "/api/entries").status != 200) {
      totals.violation(totals.kills, "the list was not answered after the start");
    }
    for (const std::string& name : temp_files(dir)) {
      totals.violation(totals.kills, "temporary file left after the start: " + name);
    }

    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    for (std::size_t c = 0; c < kConnections; ++c) {
      threads.emplace_back([&, c] { run_client(clients[c], c, stop); });
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms(random)));
    ::kill(server->pid(), SIGKILL);
    // Reaped before anything is looked at: its pid is gone, as after a real crash.
    while (server->running()) std::this_thread::sleep_for(1ms);
    stop.store(true);
    for (std::thread& thread : threads) thread.join();
    ++totals.kills;
    if (!temp_files(dir).empty()) ++totals.kills_during_saves;
    check_after_kill(dir, seeds, clients, totals);
    server.reset();
  }

  std::printf(
      "crash safety: %zu kills (%zu of them during a save, its temporary file left), %zu "
      "answered changes checked, %zu violations\n",
      totals.kills, totals.kills_during_saves, totals.changes_checked, totals.violations.size());
  if (totals.kills < wanted_kills) {
    std::printf("crash safety: only %zu of %zu kills within %lld s\n", totals.kills, wanted_kills,
                static_cast<long long>(max_time.count()));
    return 1;
  }
  return totals.violations.empty() ? 0 : 1;
}

}  // namespace
}  // namespace orvanta::testing

int main(int argc, char** argv) {
  const std::size_t kills = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 200;
  const long seconds = argc > 2 ? std::strtol(argv[2], nullptr, 10) : 120;
  try {
    return orvanta::testing::run(kills, std::chrono::seconds(seconds));
  } catch (const std::exception& error) {
    std::fprintf(stderr, "crash safety: %s\n", error.what());
    return 1;
  }
}
