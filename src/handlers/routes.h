// The route table: the entries API on "/api/entries" and "/api/entries/:id", everything else
// to the fallback service.
#pragma once

#include "http/message.h"
#include "model/app_state.h"

namespace orvanta::runtime {
class BlockingPool;
}  // namespace orvanta::runtime

namespace orvanta::handlers {

// GET (and HEAD) and POST on "/api/entries"; PUT and DELETE on "/api/entries/:id"; 405 with an
// Allow list for other methods there; 404 for "/api/entries/" and "/api/entries/:id/"; every
// other path goes to `fallback`. Paths match case-sensitively, without the query. A change is
// answered once its save, run on `saving` (the runtime's save pool), is done and told.
http::Handler make_router(model::AppState state, http::Handler fallback,
                          runtime::BlockingPool& saving);

}  // namespace orvanta::handlers
