#include "handlers/routes.h"

#include <array>
#include <iterator>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "handlers/extract.h"
#include "handlers/handlers.h"
#include "logging/console.h"
#include "runtime/blocking_pool.h"

namespace orvanta::handlers {
namespace {

// What a matched route hands the action of the request's method.
struct Call {
  const model::AppState& state;
  runtime::BlockingPool& saving;
  const http::Request& request;
  const http::RequestContext& context;
  http::Body& body;
  std::string_view parameter;  // the path segment that the route's ":" segment took
};

using Action = asio::awaitable<http::Response> (*)(Call call);

// Writes the lines of a save's report to the console, before the report is dropped and the next
// save begins.
void tell(const model::SaveReport& report) {
  for (const model::SaveReport::Line& line : report.lines()) {
    switch (line.stream) {
      case model::SaveReport::Stream::kOutput:
        logging::write_stdout(line.text);
        break;
      case model::SaveReport::Stream::kError:
        logging::write_stderr(line.text);
        break;
    }
  }
}

// The change's response, once the store is saved when the change asks for it. Saves block on
// the disk (write, flush, rename) for milliseconds: they run on the save pool, one at a time in
// the order AppState::save gives them, while the worker thread goes on with its other
// connections.
asio::awaitable<http::Response> answer(const Call& call, Change change) {
  if (change.save) {
    const model::AppState& state = call.state;
    co_await call.saving.run([&state] { tell(state.save()); });
  }
  co_return std::move(change.response);
}

// Each action extracts its handler's inputs in the handler's order; a failed extraction is
// answered with its rejection and the handler does not run.
asio::awaitable<http::Response> list(Call call) { co_return list_entries(call.state); }

asio::awaitable<http::Response> create(Call call) {
  auto entry = co_await extract_entry(call.request, call.body);
  if (!entry.ok()) co_return rejection_response(call.context, std::move(entry).error());
  co_return co_await answer(call, create_entry(call.state, std::move(entry).value()));
}

asio::awaitable<http::Response> update(Call call) {
  auto id = extract_path_id(call.parameter);
  if (!id.ok()) co_return rejection_response(call.context, std::move(id).error());
  auto entry = co_await extract_entry(call.request, call.body);
  if (!entry.ok()) co_return rejection_response(call.context, std::move(entry).error());
  co_return co_await answer(call, update_entry(*id, call.state, std::move(entry).value(),
                                               http::IfMatch::of(call.request)));
}

asio::awaitable<http::Response> remove(Call call) {
  auto id = extract_path_id(call.parameter);
  if (!id.ok()) co_return rejection_response(call.context, std::move(id).error());
  co_return co_await answer(call, delete_entry(*id, call.state, http::IfMatch::of(call.request)));
}

struct MethodRoute {
  std::string_view method;
  Action action;
};

struct Route {
  // "/"-separated segments; a segment starting with ":" takes any one non-empty segment.
  std::string_view path;
  // In registration order. A GET action serves HEAD too, and the Allow list names HEAD after it.
  std::span<const MethodRoute> methods;
};

constexpr MethodRoute kCollectionMethods[] = {{"GET", list}, {"POST", create}};
constexpr MethodRoute kItemMethods[] = {{"PUT", update}, {"DELETE", remove}};
constexpr Route kRoutes[] = {
    {"/api/entries", kCollectionMethods},
    {"/api/entries/:id", kItemMethods},
};

// Whether `path` has the segments of `pattern`, matched case-sensitively; the segment that a
// ":" segment takes goes to `parameter`.
bool matches(std::string_view pattern, std::string_view path, std::string_view& parameter) {
  while (!pattern.empty() || !path.empty()) {
    if (!pattern.starts_with('/') || !path.starts_with('/')) return false;
    pattern.remove_prefix(1);
    path.remove_prefix(1);
    const std::string_view wanted = pattern.substr(0, pattern.find('/'));
    const std::string_view segment = path.substr(0, path.find('/'));
    if (wanted.starts_with(':')) {
      if (segment.empty()) return false;
      parameter = segment;
    } else if (segment != wanted) {
      return false;
    }
    pattern.remove_prefix(wanted.size());
    path.remove_prefix(segment.size());
  }
  return true;
}

bool serves(std::string_view registered, std::string_view method) {
  return method == registered || (registered == "GET" && method == "HEAD");
}

std::string allow_list(const Route& route) {
  std::string allow;
  for (const MethodRoute& method : route.methods) {
    if (!allow.empty()) allow += ',';
    allow += method.method;
    if (method.method == "GET") allow += ",HEAD";
  }
  return allow;
}

// Copies of the router share one of these (http::make_handler).
struct Router {
  model::AppState state;
  runtime::BlockingPool& saving;
  http::Handler fallback;
  std::array<std::string, std::size(kRoutes)> allow;  // the Allow list of each route

  asio::awaitable<http::Response> operator()(const http::Request& request,
                                             http::RequestContext& context,
                                             http::Body& body) const {
    const std::string_view path = request.path;
    for (std::size_t i = 0; i < std::size(kRoutes); ++i) {
      std::string_view parameter;
      if (!matches(kRoutes[i].path, path, parameter)) continue;
      // The method is checked before anything is extracted.
      for (const MethodRoute& method : kRoutes[i].methods) {
        if (serves(method.method, request.method)) {
          co_return co_await method.action(Call{state, saving, request, context, body, parameter});
        }
      }
      http::Response response = http::Response::empty(405);
      response.headers.emplace_back("allow", allow[i]);
      co_return response;
    }
    // A route's path with one trailing slash added is no route, and is not the fallback's
    // either ("/api/entries/", "/api/entries/:id/").
    if (path.ends_with('/')) {
      for (const Route& route : kRoutes) {
        std::string_view parameter;
        if (matches(route.path, path.substr(0, path.size() - 1), parameter)) {
          co_return http::Response::empty(404);
        }
      }
    }
    co_return co_await fallback(request, context, body);
  }
};

}  // namespace

http::Handler make_router(model::AppState state, http::Handler fallback,
                          runtime::BlockingPool& saving) {
  Router router{std::move(state), saving, std::move(fallback), {}};
  for (std::size_t i = 0; i < std::size(kRoutes); ++i) router.allow[i] = allow_list(kRoutes[i]);
  return http::make_handler(std::move(router));
}

}  // namespace orvanta::handlers
