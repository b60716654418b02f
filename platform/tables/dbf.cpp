/*
 * Translates between dBASE III bytes and the Layout, Field and rt::Value types, with no file
 * access. parseHeader turns header bytes into a Layout whose Fields carry byte offsets within a
 * record, and buildHeader checks FieldDefs and writes the header of an empty table. decode and
 * encode move one field's value between a record string and an rt::Value, using those offsets.
 * recordsInFile and torn judge the records from the file's size and the disk's sectors. Every
 * multi-byte header number is little-endian.
 */
#include "platform/tables/dbf.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <set>

#include "platform/files/files.h"
#include "platform/runtime/texts.h"

namespace tables::dbf {
namespace {

unsigned byteAt(const std::string& s, std::size_t i) { return static_cast<unsigned char>(s[i]); }

// Shifts in from the highest byte down. For example, the bytes 0x41 0x01 at `at` give 0x0141,
// which is 321.
unsigned long littleEndian(const std::string& s, std::size_t at, int bytes) {
  unsigned long v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | byteAt(s, at + i);
  return v;
}

// A field's name or type as a file holds it, for an error text: another program may have written
// it, and the error log writes a text as it is.
std::string quoted(const std::string& s) { return rt::peerText(s); }
std::string quoted(char c) { return rt::peerText(std::string_view(&c, 1)); }

// Writes the low byte first, so 321 in 2 bytes becomes 0x41 then 0x01.
void putLittleEndian(std::string& s, std::size_t at, unsigned long v, int bytes) {
  for (int i = 0; i < bytes; ++i) s[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// Only upper-case letters pass, so buildHeader refuses "name" although parseHeader accepts
// lower-case names from a file.
bool validName(const std::string& name) {
  if (name.empty() || name.size() > 10) return false;
  if (!(name[0] >= 'A' && name[0] <= 'Z')) return false;
  for (char c : name)
    if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')) return false;
  return true;
}

// What a field definition lacks to be a dBASE III field; "" when it is one.
std::string fieldFault(const FieldDef& f) {
  if (!validName(f.name)) return "bad field name \"" + f.name + "\" (1 to 10 of A-Z, 0-9, _; a letter first)";
  switch (f.type) {
    case 'C':
      if (f.width < 1 || f.width > 254) return "field " + f.name + ": a text field is 1 to 254 wide";
      if (f.decimals != 0) return "field " + f.name + ": a text field has no decimals";
      return "";
    case 'N':
      if (f.width < 1 || f.width > 19) return "field " + f.name + ": a number field is 1 to 19 wide";
      // The decimals must leave a digit and the point. A width of 5 allows up to 3 decimals, for
      // example "0.123", while a width of 2 allows none.
      if (f.decimals < 0 || (f.decimals > 0 && f.decimals > f.width - 2))
        return "field " + f.name + ": decimals must leave room for the point and a digit";
      return "";
    case 'L':
      if (f.width != 1 || f.decimals != 0) return "field " + f.name + ": a logical field is 1 wide";
      return "";
    case 'D':
      if (f.width != 8 || f.decimals != 0) return "field " + f.name + ": a date field is 8 wide";
      return "";
    default:
      return "field " + f.name + ": type must be C, N, L or D";
  }
}

// substr stops at the record's end, so a short record yields a short cell. The date case of decode
// checks for this.
std::string cellOf(const std::string& record, const Field& f) { return record.substr(f.offset, f.def.width); }

// The text is cut or space-padded to exactly the field's width, so the record keeps its length.
void writeText(const Field& f, const std::string& text, std::string& record) {
  std::string cell = text.substr(0, f.def.width);
  cell.resize(f.def.width, ' ');
  record.replace(f.offset, f.def.width, cell);
}

}  // namespace

const Field* Layout::find(const std::string& name) const {
  // Both sides are folded, since a file written elsewhere may hold lower-case names.
  const std::string wanted = rt::upperAZ(name);
  for (const Field& f : fields)
    if (rt::upperAZ(f.def.name) == wanted) return &f;
  return nullptr;
}

bool parseHeader(const std::string& head, long long fileSize, Layout& out, std::string& why) {
  if (fileSize < kHeadSize || static_cast<long long>(head.size()) < kHeadSize) {
    why = "file too short for a table header";
    return false;
  }
  Layout l;
  l.version = static_cast<unsigned char>(head[0]);
  if (l.version != 0x03 && l.version != 0x83) {
    why = "not a dBASE III table";
    return false;
  }
  l.headerCount = static_cast<long>(littleEndian(head, kCountOffset, 4));
  l.headerLen = static_cast<int>(littleEndian(head, 8, 2));
  l.recLen = static_cast<int>(littleEndian(head, 10, 2));
  // The header must hold at least 32 + 32 + 1 = 65 bytes: the fixed part, one descriptor and the
  // end byte.
  if (l.headerLen < kHeadSize + kDescriptorSize + 1) {
    why = "header length too small for a field";
    return false;
  }
  if (l.headerLen > fileSize || static_cast<long long>(head.size()) < l.headerLen) {
    why = "file shorter than its header length";
    return false;
  }
  // Offsets start at 1 because byte 0 of each record is the deletion flag.
  int offset = 1;
  std::size_t pos = kHeadSize;
  bool ended = false;
  std::set<std::string> names;
  while (static_cast<int>(pos) < l.headerLen) {
    if (head[pos] == kHeaderEnd) {
      ended = true;
      break;
    }
    // A descriptor must end before the last header byte, which is left for the end byte. With
    // headerLen 65, one field is read at 32 and byte 64 must be 0x0D. Otherwise ended stays false
    // and the header is refused.
    if (static_cast<int>(pos) + kDescriptorSize >= l.headerLen) break;
    Field f;
    const char* name = head.data() + pos;
    // A name with no NUL within the slot takes all 11 bytes.
    f.def.name.assign(name, strnlen(name, 11));
    f.def.type = head[pos + 11];
    f.def.width = static_cast<int>(byteAt(head, pos + 16));
    f.def.decimals = static_cast<int>(byteAt(head, pos + 17));
    // Names are compared folded, so "Name" and "NAME" in one file count as a duplicate.
    if (f.def.name.empty() || !names.insert(rt::upperAZ(f.def.name)).second) {
      why = "field without a name, or named twice";
      return false;
    }
    if (f.def.width == 0) {
      why = "field " + quoted(f.def.name) + " of width 0";
      return false;
    }
    f.offset = offset;
    offset += f.def.width;
    l.fields.push_back(f);
    pos += kDescriptorSize;
  }
  if (!ended || l.fields.empty()) {
    why = "header length disagrees with its field descriptors";
    return false;
  }
  // The record length must equal 1 plus the sum of the field widths.
  if (l.recLen != offset) {
    why = "record length disagrees with its fields";
    return false;
  }
  out = std::move(l);
  return true;
}

bool buildHeader(const std::vector<FieldDef>& fields, std::string& out, std::string& why) {
  if (fields.empty()) {
    why = "a table needs at least one field";
    return false;
  }
  if (fields.size() > 128) {
    why = "a table has at most 128 fields";
    return false;
  }
  std::set<std::string> names;
  // Starts at 1 for the deletion flag.
  int recLen = 1;
  for (const FieldDef& f : fields) {
    std::string fault = fieldFault(f);
    if (fault.empty() && !names.insert(f.name).second) fault = "field " + f.name + " named twice";
    if (!fault.empty()) {
      why = fault;
      return false;
    }
    recLen += f.width;
  }
  if (recLen > 4000) {
    why = "a record is at most 4000 bytes";
    return false;
  }
  // For example, 2 fields give 32 + 64 + 1 = 97 bytes.
  const int headerLen = kHeadSize + kDescriptorSize * static_cast<int>(fields.size()) + 1;
  std::string h(headerLen, '\0');
  h[0] = 0x03;
  h.replace(1, 7, dateAndCount(0));
  putLittleEndian(h, 8, headerLen, 2);
  putLittleEndian(h, 10, recLen, 2);
  std::size_t pos = kHeadSize;
  for (const FieldDef& f : fields) {
    // The bytes after the name stay NUL from the zero-filled string.
    h.replace(pos, f.name.size(), f.name);
    h[pos + 11] = f.type;
    h[pos + 16] = static_cast<char>(f.width);
    h[pos + 17] = static_cast<char>(f.decimals);
    pos += kDescriptorSize;
  }
  h[pos] = kHeaderEnd;
  out = std::move(h);
  return true;
}

std::string dateAndCount(long count) {
  int y, m, d;
  files::civilDate(files::today().day, y, m, d);
  std::string s(7, '\0');
  // The year is stored as one byte, so 2024 is written as 124.
  s[0] = static_cast<char>((y - 1900) & 0xFF);
  s[1] = static_cast<char>(m);
  s[2] = static_cast<char>(d);
  putLittleEndian(s, 3, static_cast<unsigned long>(count), 4);
  return s;
}

long recordsInFile(const Layout& layout, long long fileSize) {
  // With headerLen 97, recLen 11 and fileSize 120, this gives (120 - 97) / 11 = 2. The trailing
  // end byte falls away in the integer division.
  if (layout.recLen <= 0 || fileSize <= layout.headerLen) return 0;
  return static_cast<long>((fileSize - layout.headerLen) / layout.recLen);
}

bool torn(const char* record, int recLen, long long at) {
  for (int from = 0; from < recLen;) {
    // `to` is where the sector holding byte at+from ends, measured from the record's start. With
    // at 500, the first span is bytes 0 to 11 (500 + 12 = 512), and the next runs to the record's
    // end or 524.
    const int to = static_cast<int>(std::min<long long>(recLen, (at + from) / kSector * kSector + kSector - at));
    int i = from;
    // In the first span, a NUL or end byte at the flag position is skipped, because it can be the
    // old end byte the record was written over.
    if (from == 0 && (record[0] == '\0' || record[0] == kFileEnd)) ++i;
    while (i < to && record[i] == '\0') ++i;
    // A span holding nothing but NUL bytes marks the record as torn.
    if (i == to) return true;
    from = to;
  }
  return false;
}

rt::Value decode(const Field& f, const std::string& record) {
  const std::string cell = cellOf(record, f);
  switch (f.def.type) {
    case 'N':
    case 'F':
      return rt::leadingNumber(cell);
    case 'L':
      // Only T, t, Y and y read as true; a blank or any other byte reads as false.
      return cell[0] == 'T' || cell[0] == 't' || cell[0] == 'Y' || cell[0] == 'y';
    case 'D': {
      // A blank, short or non-digit cell gives an empty Date.
      if (cell.size() != 8) return rt::Date{};
      int y = 0, m = 0, d = 0;
      for (int i = 0; i < 8; ++i)
        if (cell[i] < '0' || cell[i] > '9') return rt::Date{};
      std::sscanf(cell.c_str(), "%4d%2d%2d", &y, &m, &d);
      if (m < 1 || m > 12 || d < 1 || d > 31) return rt::Date{};
      return rt::Date{files::julianDay(y, m, d)};
    }
    default:
      return cell;
  }
}

bool encode(const Field& f, const rt::Value& v, std::string& record, std::string& why) {
  const int w = f.def.width;
  switch (f.def.type) {
    case 'N':
    case 'F': {
      if (!v.isNumber()) break;
      // Formatted at its full length, however wide the field another program declared.
      std::string text;
      if (std::isfinite(v.number())) {
        // The first snprintf only measures the length. For example, 3.14159 with width 6 and 2
        // decimals becomes "  3.14".
        int n = std::snprintf(nullptr, 0, "%*.*f", w, f.def.decimals, v.number());
        if (n > 0) {
          text.resize(static_cast<std::size_t>(n) + 1);
          std::snprintf(text.data(), text.size(), "%*.*f", w, f.def.decimals, v.number());
          text.resize(static_cast<std::size_t>(n));
        }
      }
      // A number that does not fit shows as stars, as dBASE writes it.
      writeText(f, !text.empty() && static_cast<int>(text.size()) <= w ? text : std::string(w, '*'), record);
      return true;
    }
    case 'L':
      if (!v.isLogical()) break;
      writeText(f, v.logical() ? "T" : "F", record);
      return true;
    case 'D': {
      if (!v.isDate()) break;
      // A date with day 0 is written as a blank cell.
      if (v.date().day == 0) {
        writeText(f, "", record);
        return true;
      }
      int y, m, d;
      files::civilDate(v.date().day, y, m, d);
      // The range check keeps the year to the four digits of YYYYMMDD.
      if (y < 0 || y > 9999) {
        why = "date out of range for field " + quoted(f.def.name);
        return false;
      }
      char buf[16];
      std::snprintf(buf, sizeof buf, "%04d%02d%02d", y, m, d);
      writeText(f, buf, record);
      return true;
    }
    case 'C':
      if (!v.isText()) break;
      writeText(f, v.text(), record);
      return true;
    default:  // read as its bytes, but what it means (a memo's block, say) is not ours to write
      why = "field " + quoted(f.def.name) + " of type " + quoted(f.def.type) + " cannot be written";
      return false;
  }
  // Reached by every break, that is, when the value's type does not match the field's type.
  why = std::string("a value of type ") + v.typeCode() + " does not fit field " + quoted(f.def.name) + " of type " +
        quoted(f.def.type);
  return false;
}

}  // namespace tables::dbf
