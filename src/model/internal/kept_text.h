// KeptText: a buffer that a thread keeps for making texts in, piece by piece, before each text
// leaves in a string of exactly its size (or is only looked at).
//
// Why: a text grown in a fresh string doubles its room as it grows, a copy each time, and ends
// with up to twice the room it needs; an entry's record and its `details` keep their texts for
// as long as the entry is stored. Made in a kept buffer, a text costs one copy of its own size,
// and the texts an entry is written with cost no allocation at all.
// Bound: room past kKeptSize that a longer text made is given back once that text is out, so a
// thread keeps at most kKeptSize for each of the buffers below between texts.
#pragma once

#include <cstddef>
#include <string>
#include <utility>

namespace orvanta::model::internal {

class KeptText {
 public:
  static constexpr std::size_t kKeptSize = 64 * 1024;

  // The calling thread's buffers, one per kind of text, so that one text in the making never
  // meets another.
  // The `details` of an entry being read (entry_json.cpp).
  static KeptText& details() {
    thread_local KeptText text;
    return text;
  }
  // An entry's compact text, made for its record (stored_entry.cpp).
  static KeptText& record() {
    thread_local KeptText text;
    return text;
  }
  // An identifier's or a timestamp's text, while it is written as a field's value or measured
  // (entry_json.cpp): at most the 33 bytes of the longest timestamp.
  static KeptText& field() {
    thread_local KeptText text;
    return text;
  }

  // The buffer, emptied, for the next text.
  std::string& start() {
    text_.clear();
    return text_;
  }

  // The text made, in a string of exactly its size: a copy, or the buffer itself (made exact)
  // when it is longer than kKeptSize, which the thread then keeps no more.
  std::string take() {
    if (text_.size() > kKeptSize) {
      text_.shrink_to_fit();
      return std::move(text_);
    }
    // Copied by construction, which takes exactly the room of the text.
    std::string out(text_);
    release_if_large();
    return out;
  }

  // Gives back room past kKeptSize: what take() ends with, for a text that is not taken (a
  // value that failed to read).
  void release_if_large() {
    if (text_.capacity() > kKeptSize) text_ = std::string();
  }

 private:
  std::string text_;
};

}  // namespace orvanta::model::internal
