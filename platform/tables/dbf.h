// The dBASE III file format: header, field descriptors and field values. No file access here.
#pragma once

#include <string>
#include <vector>

#include "platform/runtime/value.h"
#include "platform/tables/tables.h"

namespace tables::dbf {

inline constexpr int kHeadSize = 32;        // the fixed part of the header
inline constexpr int kDescriptorSize = 32;  // one field descriptor
inline constexpr char kHeaderEnd = 0x0D;
inline constexpr char kFileEnd = 0x1A;
inline constexpr char kLive = ' ';
inline constexpr char kDeleted = '*';
inline constexpr int kCountOffset = 4;  // uint32 record count; the date YYMMDD is at 1 to 3

struct Field {
  FieldDef def;
  int offset = 0;  // within the record, the deletion flag being byte 0
};

struct Layout {
  unsigned char version = 0x03;
  long headerCount = 0;  // as the header says, ahead of the records or behind; the file's size is what counts
  int headerLen = 0;
  int recLen = 0;
  std::vector<Field> fields;

  const Field* find(const std::string& name) const;  // case-blind
};

// Reads the layout from the header bytes (the first headerLen bytes of the file, or all of a
// shorter file) and checks it against the file's size; false with the reason in why. The count
// is not checked: a file holds the whole records it holds.
bool parseHeader(const std::string& head, long long fileSize, Layout& out, std::string& why);

// The header of a new table with these fields and no records (ending with the header's end
// byte, without the file's end byte); false with the reason in why.
bool buildHeader(const std::vector<FieldDef>& fields, std::string& out, std::string& why);

// Last-update date YYMMDD (year - 1900) and the record count, the header's bytes 1 to 7.
std::string dateAndCount(long count);

// Record count from the file's size (a trailing end byte and a partly written record don't count).
long recordsInFile(const Layout& layout, long long fileSize);

// A disk writes a file by sectors of 512 bytes, and one that a crash kept it from writing past the
// file's old end reads as NUL bytes.
inline constexpr int kSector = 512;
// Whether a record, lying at that offset of the file, is one that a crash left torn: a sector that
// it lies in holds nothing of it but NUL bytes, or in its first sector only the end byte that the
// record was written over. A record is written whole by one write, its deletion flag is never
// NUL, and a blank one is spaces, so a whole record is never torn.
bool torn(const char* record, int recLen, long long at);

// A field's value from a record, and into it; encode gives false with the reason in why and
// leaves the record as it was.
rt::Value decode(const Field& f, const std::string& record);
bool encode(const Field& f, const rt::Value& v, std::string& record, std::string& why);

}  // namespace tables::dbf
