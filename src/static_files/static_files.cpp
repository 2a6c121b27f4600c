// FIXME: files are not served yet; every request is answered 404 with an empty body.
#include "static_files/static_files.h"

#include <utility>

namespace orvanta::static_files {

http::Handler make_service(std::string root, http::BlockingPool& pool) {
  (void)root;
  (void)pool;
  return [](const http::Request&, http::Body&) -> asio::awaitable<http::Response> {
    co_return http::Response::empty(404);
  };
}

}  // namespace orvanta::static_files
