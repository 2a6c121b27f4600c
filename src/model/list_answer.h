// ListAnswer: what GET /api/entries answers for one version of the store.
#pragma once

#include <cstddef>
#include <memory>

#include "base/memory_file.h"
#include "model/list_body.h"

namespace orvanta::model {

// The list body of one version of the store and, for a long body, its bytes once more in a
// sealed memory file, from which the kernel sends them without a copy. One answer serves every
// GET of its version on every thread; the store drops it at the next change, and it is freed
// once the last GET sending it is done.
class ListAnswer {
 public:
  // Bodies longer than this get a memory file, where the system gives one: those whose bytes
  // the body itself holds only as the entries' texts (ListBody::kWholeLimit).
  static constexpr std::size_t kFileAbove = ListBody::kWholeLimit;

  // Writes the memory file, for a long body: a copy of the whole body into memory, made once.
  explicit ListAnswer(std::shared_ptr<const ListBody> body);

  const ListBody& body() const { return *body_; }
  const std::shared_ptr<const ListBody>& shared_body() const { return body_; }
  // The body's bytes in a sealed memory file, or null: a short body, a system without memory
  // files, or one that gave none for this body (the body is then sent from its pieces).
  const MemoryFile* file() const { return file_.valid() ? &file_ : nullptr; }

 private:
  std::shared_ptr<const ListBody> body_;
  MemoryFile file_;
};

}  // namespace orvanta::model
