/*
 * Checks the lookup from two sides: chosen paths with literal types, and a sweep that asks for the
 * table's own rows again in upper case. The sweep compares the table with itself, so it shows that
 * the search reaches each row, not that the row's type is right; only the literal cases show that.
 */
#include "static_files/internal/media_types.h"

#include <gtest/gtest.h>

#include <iterator>
#include <string_view>

#include "static_files/internal/media_types_table.h"

namespace orvanta::static_files::internal {
namespace {

TEST(MediaTypeFor, WebFrontEndRows) {
  struct Case {
    std::string_view path;
    std::string_view type;
  };
  // "application/octet-stream" is also the default type, so a case expecting it passes whether the
  // table lacks the extension or lists it with that type.
  const Case cases[] = {
      {"index.html", "text/html"},
      {"a.htm", "text/html"},
      {"a.xhtml", "application/xhtml+xml"},
      {"a.css", "text/css"},
      {"a.js", "text/javascript"},
      {"a.jsx", "text/javascript"},
      {"a.mjs", "application/javascript"},
      {"a.cjs", "application/octet-stream"},
      {"a.tsx", "application/octet-stream"},
      {"a.ts", "video/vnd.dlna.mpeg-tts"},
      {"a.json", "application/json"},
      {"a.map", "text/plain"},
      {"a.webmanifest", "application/manifest+json"},
      {"a.manifest", "application/x-ms-manifest"},
      {"a.appcache", "text/cache-manifest"},
      {"a.xml", "text/xml"},
      {"a.txt", "text/plain"},
      {"a.csv", "text/csv"},
      {"a.md", "text/markdown"},
      {"a.yaml", "text/x-yaml"},
      {"a.yml", "text/x-yaml"},
      {"a.svg", "image/svg+xml"},
      {"a.png", "image/png"},
      {"a.jpg", "image/jpeg"},
      {"a.jpeg", "image/jpeg"},
      {"a.gif", "image/gif"},
      {"a.ico", "image/x-icon"},
      {"a.webp", "image/webp"},
      {"a.avif", "image/avif"},
      {"a.apng", "image/apng"},
      {"a.bmp", "image/bmp"},
      {"a.woff", "application/font-woff"},
      {"a.woff2", "font/woff2"},
      {"a.ttf", "font/ttf"},
      {"a.otf", "application/font-sfnt"},
      {"a.eot", "application/vnd.ms-fontobject"},
      {"a.wasm", "application/wasm"},
      {"a.mp3", "audio/mpeg"},
      {"a.mp4", "video/mp4"},
      {"a.webm", "video/webm"},
      {"a.ogg", "audio/ogg"},
      {"a.wav", "audio/wav"},
      {"a.pdf", "application/pdf"},
      {"a.zip", "application/zip"},
      {"a.gz", "application/gzip"},
      // The last component's last extension, in any letter case.
      {"./static/archive.tar.gz", "application/gzip"},
      {"./static/PHOTO.JPG", "image/jpeg"},
      {"./static/Page.HtMl", "text/html"},
      {"./static/v1.2/README", "application/octet-stream"},
      {"./static/.env", "application/octet-stream"},
      {"./static/..env", "application/octet-stream"},  // "env" is not in the table
      {"./static/.config.json", "application/json"},
      {"./static/name.", "application/octet-stream"},
      {"./static/a.unknownext", "application/octet-stream"},
      {"./static/a.\xC3\xA9", "application/octet-stream"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(media_type_for(c.path), c.type);
  }
}

// Two rows with the same extension but different types would fail here too, since the search stops
// at the first of them.
TEST(MediaTypeFor, EveryRowIsFoundInUpperCaseToo) {
  // A floor on the row count, so that an emptied table cannot pass by leaving the loop nothing to
  // test.
  EXPECT_GT(std::size(kMediaTypes), 1400u);
  for (const MediaTypeRow& row : kMediaTypes) {
    // The "f" is needed: with the dot at index 0 the name would be a dot-file without an
    // extension.
    std::string upper = "f.";
    // Letters move by 32, the distance between the cases in ASCII, so "html" gives "f.HTML";
    // digits stay, as in "woff2".
    for (char c : row.extension) upper += c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
    SCOPED_TRACE(upper);
    EXPECT_EQ(media_type_for(upper), row.media_type);
  }
}

}  // namespace
}  // namespace orvanta::static_files::internal
