// The members of the objects being read canonically (canonical.h) on one thread.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace orvanta::json::internal {

// One member of an object being read canonically: its raw key and where its "key":value text
// stands in the output.
struct CanonicalMember {
  std::string key;
  std::size_t begin;
  std::size_t end;
};

// The members of the objects open in canonical reading on this thread, the innermost object's
// last: a MemberStack opened for a nested object stacks its members after its parent's, and
// they are gone again when it ends.
//
// Why: an object's members are sorted once it has been read whole, so they must be kept until
// then. One vector per thread, kept from object to object, makes that room once rather than for
// every object read (every entry's `details` and each object inside it).
// Bound: when the outermost object ends, room for more than kKeptMembers members (an object of
// very many members made it) is given back, so that a thread keeps at most that much between
// reads.
class MemberStack {
 public:
  static constexpr std::size_t kKeptMembers = 256;

  MemberStack() : members_(stack()), base_(members_.size()) {}
  ~MemberStack() {
    members_.resize(base_);
    if (base_ == 0 && members_.capacity() > kKeptMembers) members_ = {};
  }
  MemberStack(const MemberStack&) = delete;
  MemberStack& operator=(const MemberStack&) = delete;

  bool empty() const { return members_.size() == base_; }
  CanonicalMember& back() { return members_.back(); }
  void push(CanonicalMember member) { members_.push_back(std::move(member)); }
  auto begin() { return members_.begin() + static_cast<std::ptrdiff_t>(base_); }
  auto end() { return members_.end(); }
  std::size_t size() const { return members_.size() - base_; }
  CanonicalMember& operator[](std::size_t i) { return members_[base_ + i]; }

 private:
  // The calling thread's vector.
  static std::vector<CanonicalMember>& stack();

  std::vector<CanonicalMember>& members_;
  std::size_t base_;
};

}  // namespace orvanta::json::internal
