#include "handlers/routes.h"

#include <memory>
#include <string_view>
#include <utility>

#include "handlers/extract.h"
#include "handlers/handlers.h"

namespace orvanta::handlers {
namespace {

constexpr std::string_view kCollection = "/api/entries";

http::Response method_not_allowed(std::string_view allow) {
  http::Response response = http::Response::empty(405);
  response.headers.emplace_back("allow", std::string(allow));
  return response;
}

// Copies of the router share one of these; it lives as long as any connection holds a copy.
struct Routes {
  model::AppState state;
  http::Handler fallback;

  asio::awaitable<http::Response> collection(const http::Request& request, http::Body& body) {
    if (request.method == "GET" || request.method == "HEAD") co_return list_entries(state);
    if (request.method == "POST") {
      auto entry = co_await extract_entry(request, body);
      if (!entry.ok()) co_return rejection_response(request, std::move(entry).error());
      co_return co_await create_entry(state, std::move(entry).value());
    }
    co_return method_not_allowed("GET,HEAD,POST");
  }

  asio::awaitable<http::Response> item(std::string_view segment, const http::Request& request,
                                       http::Body& body) {
    const bool put = request.method == "PUT";
    if (!put && request.method != "DELETE") co_return method_not_allowed("PUT,DELETE");
    auto id = extract_path_id(segment);
    if (!id.ok()) co_return rejection_response(request, std::move(id).error());
    if (!put) co_return co_await delete_entry(*id, state);
    auto entry = co_await extract_entry(request, body);
    if (!entry.ok()) co_return rejection_response(request, std::move(entry).error());
    co_return co_await update_entry(*id, state, std::move(entry).value());
  }

  asio::awaitable<http::Response> route(const http::Request& request, http::Body& body) {
    const std::string_view path = request.path;
    if (path == kCollection) co_return co_await collection(request, body);
    if (path.starts_with(kCollection) && path.size() > kCollection.size() &&
        path[kCollection.size()] == '/') {
      const std::string_view rest = path.substr(kCollection.size() + 1);
      const auto slash = rest.find('/');
      if (rest.empty()) co_return http::Response::empty(404);
      if (slash == std::string_view::npos) co_return co_await item(rest, request, body);
      // One segment and a single trailing slash matches no route; deeper paths are not the API's.
      if (slash > 0 && slash + 1 == rest.size()) co_return http::Response::empty(404);
    }
    co_return co_await fallback(request, body);
  }
};

}  // namespace

http::Handler make_router(model::AppState state, http::Handler fallback) {
  auto routes = std::make_shared<Routes>(Routes{std::move(state), std::move(fallback)});
  return [routes](const http::Request& request, http::Body& body) {
    return routes->route(request, body);
  };
}

}  // namespace orvanta::handlers
