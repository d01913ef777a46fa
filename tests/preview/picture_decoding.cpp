/*
 * Turns SVG text into a tree of elements and PNG bytes into plain RGB rows, so that tests can
 * check what a picture holds. Both readers report trouble as text in the result's fault field: the
 * XML side throws XmlFault inside and ReadXml catches it, the PNG side returns early from
 * DecodePng. The XML parser checks the bytes in one pass, then moves a single cursor through them
 * by recursive descent. The PNG decoder walks the chunks and gathers the compressed data, then
 * inflates it and undoes the row filters.
 */
#include "picture_decoding.h"

#include <zlib.h>

#include <cstdlib>
#include <stdexcept>

namespace korvane::testing {

// ---- XML

std::vector<const XmlElement*> XmlElement::Find(const std::string& wanted, const std::string& attribute,
                                                const std::string& value) const {
  // An element comes before its descendants, in document order. The pointers lead into the
  // children vectors of this tree, so they hold only while it lives and is not changed.
  std::vector<const XmlElement*> found;
  for (const XmlElement& child : children) {
    const auto at = child.attributes.find(attribute);
    // With an empty attribute the name alone decides and value is ignored.
    if (child.name == wanted && (attribute.empty() || (at != child.attributes.end() && at->second == value)))
      found.push_back(&child);
    for (const XmlElement* below : child.Find(wanted, attribute, value)) found.push_back(below);
  }
  return found;
}

namespace {

struct XmlFault : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// at_ is the next byte to read and never passes the text's size. The reading methods start there
// and leave it just past what they took. Faults are thrown, so nested Element() calls need no
// failure result.
class XmlParser {
 public:
  explicit XmlParser(const std::string& text) : text_(text) {}

  XmlElement Document() {
    // Checking the whole text first lets the parsing below go byte by byte and copy multi-byte
    // characters through unexamined.
    CheckCharacters();
    if (text_.compare(0, 5, "<?xml") == 0) {
      const std::size_t end = text_.find("?>");
      if (end == std::string::npos) throw XmlFault("the declaration is not closed");
      // The declaration is recognised at byte 0 only, and its contents are skipped unread.
      at_ = end + 2;
    }
    SkipSpace();
    XmlElement root = Element();
    SkipSpace();
    if (at_ != text_.size()) throw XmlFault("content after the root element at byte " + std::to_string(at_));
    return root;
  }

 private:
  // UTF-8 throughout, and only the characters XML 1.0 allows.
  void CheckCharacters() const {
    for (std::size_t i = 0; i < text_.size();) {
      const auto lead = static_cast<unsigned char>(text_[i]);
      // The lead byte's high bits give the length: 0xE2 >> 4 is 14, so three bytes. A continuation
      // byte such as 0x80 fits no pattern and gets 0, a fault.
      std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 6 ? 2 : (lead >> 4) == 14 ? 3 : (lead >> 3) == 30 ? 4 : 0;
      if (length == 0 || i + length > text_.size()) throw XmlFault("not UTF-8 at byte " + std::to_string(i));
      // The mask keeps the lead's payload bits: 0x1F, 0x0F or 0x07 for two, three or four bytes.
      // E2 80 AE gives 2, then 0x80, then 0x202E.
      std::uint32_t point = length == 1 ? lead : lead & (0x7F >> length);
      for (std::size_t k = 1; k < length; ++k) {
        const auto next = static_cast<unsigned char>(text_[i + k]);
        if ((next & 0xC0) != 0x80) throw XmlFault("not UTF-8 at byte " + std::to_string(i));
        point = point << 6 | (next & 0x3F);
      }
      // Indexed by length: the smallest point that needs that many bytes. C0 80 decodes to 0,
      // below 0x80, and is refused.
      const std::uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
      if (point < least[length]) throw XmlFault("an overlong UTF-8 form at byte " + std::to_string(i));
      const bool allowed = point == 0x9 || point == 0xA || point == 0xD || (point >= 0x20 && point <= 0xD7FF) ||
                           (point >= 0xE000 && point <= 0xFFFD) || (point >= 0x10000 && point <= 0x10FFFF);
      if (!allowed) throw XmlFault("character " + std::to_string(point) + " at byte " + std::to_string(i));
      i += length;
    }
  }

  bool Starts(const char* with) const { return text_.compare(at_, std::char_traits<char>::length(with), with) == 0; }
  void SkipSpace() {
    while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\n' || text_[at_] == '\t' || text_[at_] == '\r'))
      ++at_;
  }
  void Expect(char c) {
    if (at_ >= text_.size() || text_[at_] != c)
      throw XmlFault(std::string("expected '") + c + "' at byte " + std::to_string(at_));
    ++at_;
  }
  std::string Name() {
    const std::size_t start = at_;
    const auto first = [](char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_' || c == ':'; };
    const auto rest = [&](char c) { return first(c) || std::isdigit(static_cast<unsigned char>(c)) || c == '-' || c == '.'; };
    if (at_ >= text_.size() || !first(text_[at_])) throw XmlFault("a name expected at byte " + std::to_string(at_));
    while (at_ < text_.size() && rest(text_[at_])) ++at_;
    return text_.substr(start, at_ - start);
  }
  // After '&': one of the five entities or a character reference.
  std::string Reference() {
    const std::size_t end = text_.find(';', at_);
    if (end == std::string::npos) throw XmlFault("an unended reference at byte " + std::to_string(at_));
    const std::string name = text_.substr(at_, end - at_);
    at_ = end + 1;
    if (name == "amp") return "&";
    if (name == "lt") return "<";
    if (name == "gt") return ">";
    if (name == "quot") return "\"";
    if (name == "apos") return "'";
    if (name.size() > 1 && name[0] == '#') {
      const bool hex = name[1] == 'x';
      char* end_of_number = nullptr;
      const unsigned long point = std::strtoul(name.c_str() + (hex ? 2 : 1), &end_of_number, hex ? 16 : 10);
      // Numeric references stop at 0x7F, since the result is a single byte: &#65; and &#x41; both
      // give A, while &#xE9; and &#9; end as unknown references.
      if (*end_of_number == 0 && point >= 0x20 && point < 0x80) return std::string(1, static_cast<char>(point));
    }
    throw XmlFault("an unknown reference &" + name + ";");
  }
  std::string Value() {
    const char quote = at_ < text_.size() ? text_[at_] : 0;
    if (quote != '"' && quote != '\'') throw XmlFault("an unquoted value at byte " + std::to_string(at_));
    ++at_;
    std::string value;
    while (true) {
      if (at_ >= text_.size()) throw XmlFault("an unended value");
      const char c = text_[at_++];
      if (c == quote) return value;
      if (c == '<') throw XmlFault("'<' in a value at byte " + std::to_string(at_ - 1));
      // A resolved character goes straight into the value and is not looked at again, so &quot;
      // does not end it and &amp;lt; yields the text &lt; as it should.
      value += c == '&' ? Reference() : std::string(1, c);
    }
  }
  XmlElement Element() {
    Expect('<');
    XmlElement element;
    element.name = Name();
    while (true) {
      SkipSpace();
      if (Starts("/>")) {
        at_ += 2;
        return element;
      }
      if (Starts(">")) {
        ++at_;
        break;
      }
      const std::string attribute = Name();
      SkipSpace();
      Expect('=');
      SkipSpace();
      // emplace leaves an existing entry alone and returns false, which reveals the duplicate.
      if (!element.attributes.emplace(attribute, Value()).second) throw XmlFault("attribute " + attribute + " twice");
    }
    while (true) {
      if (at_ >= text_.size()) throw XmlFault("<" + element.name + "> is not closed");
      // The end tag must be tried before the plain '<', or it would be taken for a child. Comments
      // and CDATA sections do reach that branch and fault there, because '!' cannot begin a name.
      if (Starts("</")) {
        at_ += 2;
        if (Name() != element.name) throw XmlFault("</...> does not close <" + element.name + ">");
        SkipSpace();
        Expect('>');
        return element;
      }
      if (Starts("<")) {
        element.children.push_back(Element());
        continue;
      }
      const char c = text_[at_++];
      if (c == '>' && element.text.size() >= 2 && element.text.ends_with("]]")) throw XmlFault("]]> in text");
      element.text += c == '&' ? Reference() : std::string(1, c);
    }
  }

  // Refers to the caller's string, which must outlive the parser.
  const std::string& text_;
  std::size_t at_ = 0;
};

}  // namespace

XmlReading ReadXml(const std::string& document) {
  XmlReading reading;
  try {
    // If the parser throws, this assignment does not happen and root stays an empty element.
    reading.root = XmlParser(document).Document();
  } catch (const XmlFault& fault) {
    reading.fault = fault.what();
  }
  return reading;
}

// ---- PNG

std::uint32_t PngImage::Pixel(int x, int y) const {
  // The caller keeps x and y inside the image. At a width of 1600, pixel (2, 1) starts at (1600 +
  // 2) * 3 = 4806.
  const std::size_t at = (static_cast<std::size_t>(y) * width + x) * 3;
  return std::uint32_t{rgb[at]} << 16 | std::uint32_t{rgb[at + 1]} << 8 | rgb[at + 2];
}

namespace {

std::uint32_t Big(std::span<const std::uint8_t> bytes, std::size_t at) {
  return std::uint32_t{bytes[at]} << 24 | std::uint32_t{bytes[at + 1]} << 16 | std::uint32_t{bytes[at + 2]} << 8 |
         bytes[at + 3];
}

// Picks the neighbour closest to left + up - corner. For 10, 20 and 15 the estimate is 15 and the
// corner wins. Ties go to left, then up, and that order must match the encoder's or the row
// decodes wrongly.
int Paeth(int left, int up, int corner) {
  const int p = left + up - corner;
  const int to_left = std::abs(p - left), to_up = std::abs(p - up), to_corner = std::abs(p - corner);
  if (to_left <= to_up && to_left <= to_corner) return left;
  return to_up <= to_corner ? up : corner;
}

}  // namespace

PngImage DecodePng(std::span<const std::uint8_t> file) {
  PngImage image;
  // Returns a copy of the image as it stands, so a failed result may already carry a size or some
  // rows.
  const auto fail = [&image](std::string fault) {
    image.fault = std::move(fault);
    return image;
  };
  static constexpr std::uint8_t kSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (file.size() < 8 || !std::equal(std::begin(kSignature), std::end(kSignature), file.begin()))
    return fail("no PNG signature");
  std::vector<std::uint8_t> packed;
  bool ended = false;
  for (std::size_t at = 8; at < file.size();) {
    if (ended) return fail("a chunk after IEND");
    // Length, type and CRC take four bytes each, 12 beside the data. Comparing against what
    // remains, rather than adding length to at, keeps a huge length from wrapping round.
    if (file.size() - at < 12) return fail("a chunk is cut off");
    const std::uint32_t length = Big(file, at);
    if (file.size() - at - 12 < length) return fail("a chunk is longer than the file");
    const std::string type(file.begin() + static_cast<std::ptrdiff_t>(at + 4), file.begin() + static_cast<std::ptrdiff_t>(at + 8));
    const auto data = file.subspan(at + 8, length);
    // The CRC covers the type and the data but not the length field.
    const uLong crc = crc32(crc32(0, Z_NULL, 0), file.data() + at + 4, length + 4);
    if (crc != Big(file, at + 8 + length)) return fail("chunk " + type + " has a wrong CRC");
    if (at == 8 && type != "IHDR") return fail("IHDR is not first");
    if (type == "IHDR") {
      if (length != 13) return fail("IHDR is not 13 bytes");
      image.width = static_cast<int>(Big(data, 0));
      image.height = static_cast<int>(Big(data, 4));
      // In order: bit depth, colour type, compression, filter method, interlace. The three bytes a
      // pixel used below rest on this check.
      if (data[8] != 8 || data[9] != 2 || data[10] != 0 || data[11] != 0 || data[12] != 0)
        return fail("not 8-bit RGB without interlace");
    } else if (type == "IDAT") {
      // The IDAT chunks together hold one zlib stream, so they are joined before inflating.
      packed.insert(packed.end(), data.begin(), data.end());
    } else if (type == "IEND") {
      ended = true;
    }
    at += 12 + length;
  }
  if (!ended) return fail("no IEND");
  const std::size_t row = static_cast<std::size_t>(image.width) * 3;
  // Each row is preceded by its filter byte: 1600 by 900 pixels need 4801 * 900 = 4,320,900 bytes.
  // Longer data makes uncompress fail, shorter data fails the size comparison.
  std::vector<std::uint8_t> raw((row + 1) * image.height);
  uLongf raw_size = raw.size();
  if (uncompress(raw.data(), &raw_size, packed.data(), packed.size()) != Z_OK || raw_size != raw.size())
    return fail("IDAT does not inflate to the image's size");
  image.rgb.resize(row * image.height);
  for (int y = 0; y < image.height; ++y) {
    const std::uint8_t filter = raw[(row + 1) * y];
    const std::uint8_t* in = &raw[(row + 1) * y + 1];
    std::uint8_t* out = &image.rgb[row * y];
    for (std::size_t x = 0; x < row; ++x) {
      // Neighbours are read from the output, already unfiltered, so rows must go top down and
      // bytes left to right. Three bytes back is the same colour of the previous pixel; neighbours
      // outside the image count as 0.
      const int left = x >= 3 ? out[x - 3] : 0;
      const int up = y > 0 ? out[x - row] : 0;
      const int corner = x >= 3 && y > 0 ? out[x - row - 3] : 0;
      int predicted = 0;
      switch (filter) {
        case 0: predicted = 0; break;
        case 1: predicted = left; break;
        case 2: predicted = up; break;
        case 3: predicted = (left + up) / 2; break;
        case 4: predicted = Paeth(left, up, corner); break;
        default: return fail("row " + std::to_string(y) + " has filter " + std::to_string(filter));
      }
      // The sum wraps modulo 256, as the filters require: 250 + 10 gives 4.
      out[x] = static_cast<std::uint8_t>(in[x] + predicted);
    }
  }
  return image;
}

}  // namespace korvane::testing
