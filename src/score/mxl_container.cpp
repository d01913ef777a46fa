/*
 * Packs a MusicXML document into a ZIP built wholly in memory and returns its bytes. A growing
 * buffer source stands in for a file: the archive is opened over it and the three entries are
 * added in order. Closing the archive writes the ZIP into the buffer, which is then opened again
 * and read back from its start.
 */
#include "score/mxl_container.h"

#include <zip.h>

#include <memory>

namespace korvane::score {

namespace {

constexpr const char* kMimeType = "application/vnd.recordare.musicxml";
constexpr const char* kContainer =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<container>\n"
    "  <rootfiles>\n"
    "    <rootfile full-path=\"score.musicxml\" media-type=\"application/vnd.recordare.musicxml+xml\"/>\n"
    "  </rootfiles>\n"
    "</container>\n";
// 2000-01-01 12:00 UTC: a DOS date in every time zone, since ZIP keeps local time.
constexpr time_t kEntryTime = 946728000;

struct SourceFree {
  void operator()(zip_source_t* source) const { zip_source_free(source); }
};

Error ZipError(const std::string& name, const std::string& what, zip_error_t* error) {
  return Error{name, "the score cannot be packed (" + what + "): " + zip_error_strerror(error)};
}

}  // namespace

Result<std::vector<std::uint8_t>> MxlContainer(const std::string& document, const std::string& name) {
  zip_error_t error;
  zip_error_init(&error);
  std::unique_ptr<zip_source_t, SourceFree> buffer(zip_source_buffer_create(nullptr, 0, 0, &error));
  if (!buffer) return ZipError(name, "a buffer", &error);
  zip_t* archive = zip_open_from_source(buffer.get(), ZIP_TRUNCATE, &error);
  if (!archive) return ZipError(name, "an archive", &error);
  zip_source_keep(buffer.get());  // the archive lets its source go on closing; its bytes are read after

  const struct Entry {
    const char* path;
    std::string_view bytes;
    bool stored;  // a reader finds the mime type at a fixed offset only when it is stored
  } entries[] = {{"mimetype", kMimeType, true}, {"META-INF/container.xml", kContainer, false},
                 {"score.musicxml", document, false}};
  for (const Entry& entry : entries) {
    // The source borrows these bytes without copying them, and they are read only at zip_close, so
    // `document` must stay unchanged until then.
    zip_source_t* source = zip_source_buffer(archive, entry.bytes.data(), entry.bytes.size(), 0);
    const zip_int64_t index = source ? zip_file_add(archive, entry.path, source, ZIP_FL_ENC_UTF_8) : -1;
    if (index < 0) {
      // A successful zip_file_add takes over the source; after a failed one it still belongs to
      // this function.
      if (source) zip_source_free(source);
      // The message is copied out first, since discarding the archive frees the error it comes
      // from.
      const Error failed = ZipError(name, entry.path, zip_get_error(archive));
      zip_discard(archive);
      return failed;
    }
    const auto at = static_cast<zip_uint64_t>(index);
    zip_set_file_compression(archive, at, entry.stored ? ZIP_CM_STORE : ZIP_CM_DEFLATE, 9);
    zip_file_set_mtime(archive, at, kEntryTime, 0);
  }
  // The entries are compressed and written only here. A failed close leaves the archive open, so
  // it still has to be discarded.
  if (zip_close(archive) != 0) {
    const Error failed = ZipError(name, "closing", zip_get_error(archive));
    zip_discard(archive);
    return failed;
  }

  if (zip_source_open(buffer.get()) != 0) return ZipError(name, "reading", zip_source_error(buffer.get()));
  zip_source_seek(buffer.get(), 0, SEEK_END);
  const zip_int64_t size = zip_source_tell(buffer.get());
  zip_source_seek(buffer.get(), 0, SEEK_SET);
  std::vector<std::uint8_t> bytes(size > 0 ? static_cast<std::size_t>(size) : 0);
  const zip_int64_t read = bytes.empty() ? 0 : zip_source_read(buffer.get(), bytes.data(), bytes.size());
  zip_source_close(buffer.get());
  // A failed tell gives a `size` of -1, which leaves `bytes` empty and `read` 0, so it ends here
  // just as a short read does.
  if (read != size) return ZipError(name, "reading", zip_source_error(buffer.get()));
  return bytes;
}

}  // namespace korvane::score
