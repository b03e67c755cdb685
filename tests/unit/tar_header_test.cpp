// ustar header encoding from given status records: each field is checked,
// then zeroed, and the rest of the block must be zero.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/tracefile.h"
#include "tar/toltar.h"
#include "trace/tracelog.h"

namespace {

// Fields that are not set here, such as the owner, group and link count, stay zero; tests change
// them afterwards where they matter.
tol_stat make_stat(std::uint16_t mode, std::int64_t size, std::int32_t mtime) {
  tol_stat st{};
  st.dev = 1;
  st.rdev = 1;
  st.mode = mode;
  st.size = size;
  st.mtime = mtime;
  return st;
}

// Returns the full width of the field with its zero bytes, so comparisons cover terminators and
// padding as well as digits.
std::string field_text(const tar_block& b, tar_field f) {
  return std::string(reinterpret_cast<const char*>(b.data()) + f.offset, f.width);
}

// Checks that the field holds exactly these bytes, then zeroes it.
void take(tar_block& b, tar_field f, const std::string& expected) {
  ASSERT_EQ(f.width, expected.size());
  EXPECT_EQ(expected, field_text(b, f)) << "field at offset " << f.offset;
  std::memset(b.data() + f.offset, 0, f.width);
}

// The checksum a reader computes: the sum of all bytes with the checksum
// field counted as eight blanks.
unsigned reader_checksum(const tar_block& b) {
  unsigned sum = 0;
  for (std::size_t i = 0; i < b.size(); ++i) {
    // The field is eight bytes wide, and a blank counts 32, so it adds 256 to the sum whatever it
    // holds.
    bool in_field = i >= tar_hdr::chksum.offset && i < tar_hdr::chksum.offset + 8;
    sum += in_field ? ' ' : b[i];
  }
  return sum;
}

// Must run before the other fields are taken, because take zeroes them and the sum is computed
// from the bytes still in the block. The field holds six octal digits, a zero byte and a blank.
// Six digits are enough: the largest possible sum, 504 * 255 + 256 = 128776, is octal 373410.
void take_checksum(tar_block& b) {
  char expected[9];
  std::snprintf(expected, sizeof expected, "%06o", reader_checksum(b));
  take(b, tar_hdr::chksum, std::string(expected, 6) + std::string("\0 ", 2));
}

void expect_all_zero(const tar_block& b) {
  // The loop stops at the first stray byte, so one wrong field does not print hundreds of
  // failures.
  for (std::size_t i = 0; i < b.size(); ++i) ASSERT_EQ(0, b[i]) << "stray byte at " << i;
}

// The explicit length keeps the zero byte, which would otherwise end the string early.
const std::string kZero7 = std::string("0000000\0", 8);
const std::string kMagic = std::string("ustar\0", 6);

TEST(FillHeader, RegularFileEveryField) {
  tar_block b;
  b.fill(0xAA);  // every byte not written must come out zero
  tol_stat st = make_stat(0x81B6, 1000, 1110888000);
  ASSERT_NE(0, fill_header("log/a.lg1", &b, &st));

  take_checksum(b);
  take(b, tar_hdr::name, std::string("log/a.lg1") + std::string(91, '\0'));
  take(b, tar_hdr::mode, std::string("0100666\0", 8));
  take(b, tar_hdr::uid, kZero7);
  take(b, tar_hdr::gid, kZero7);
  // 1000 is octal 1750, padded to eleven digits and closed by a zero byte.
  take(b, tar_hdr::size, std::string("00000001750\0", 12));
  take(b, tar_hdr::mtime, std::string("10215547100\0", 12));  // octal 1110888000
  take(b, tar_hdr::typeflag, "0");
  take(b, tar_hdr::magic, kMagic);
  take(b, tar_hdr::version, "00");
  expect_all_zero(b);
}

TEST(FillHeader, DirectoryHasTypeFiveSearchBitsAndZeroSize) {
  tar_block b;
  tol_stat st = make_stat(0x41B6, 0, 0);
  ASSERT_NE(0, fill_header("log/sub", &b, &st));
  take_checksum(b);
  take(b, tar_hdr::name, std::string("log/sub") + std::string(93, '\0'));
  // The record says 0040666 but the header says 0040777: a directory gains the three search bits
  // on the way.
  take(b, tar_hdr::mode, std::string("0040777\0", 8));
  take(b, tar_hdr::uid, kZero7);
  take(b, tar_hdr::gid, kZero7);
  take(b, tar_hdr::size, std::string("00000000000\0", 12));
  take(b, tar_hdr::mtime, std::string("00000000000\0", 12));
  take(b, tar_hdr::typeflag, "5");
  take(b, tar_hdr::magic, kMagic);
  take(b, tar_hdr::version, "00");
  expect_all_zero(b);
}

TEST(FillHeader, TimesAfter2038StayOctal) {
  tar_block b;
  // 2038-01-19 03:14:08 UTC, one second past the signed 32-bit range.
  tol_stat st = make_stat(0x81B6, 0, INT32_MIN);
  ASSERT_NE(0, fill_header("late", &b, &st));
  // INT32_MIN has the bit pattern 0x80000000. Read as unsigned it is 2147483648, which is octal
  // 20000000000, so the wrapped time still gives the right second.
  EXPECT_EQ(std::string("20000000000\0", 12), field_text(b, tar_hdr::mtime));
}

TEST(FillHeader, CharacterDeviceWritesMajorAndMinor) {
  tar_block b;
  tol_stat st = make_stat(0x21B6, 0, 0);
  st.rdev = 0xAB1234;  // only the low two bytes count: major 0x12, minor 0x34
  ASSERT_NE(0, fill_header("dev", &b, &st));
  EXPECT_EQ("3", field_text(b, tar_hdr::typeflag));
  // 0x12 is 18, octal 22, and 0x34 is 52, octal 64. The 0xAB above them is dropped.
  EXPECT_EQ(std::string("0000022\0", 8), field_text(b, tar_hdr::devmajor));
  EXPECT_EQ(std::string("0000064\0", 8), field_text(b, tar_hdr::devminor));
}

TEST(FillHeader, NameOfHundredCharactersFillsTheField) {
  tar_block b;
  tol_stat st = make_stat(0x81B6, 0, 0);
  std::string name(100, 'n');
  ASSERT_NE(0, fill_header(name.c_str(), &b, &st));
  EXPECT_EQ(name, field_text(b, tar_hdr::name));
  // A 100-byte name leaves no room for a terminator in its field, and the mode field starts right
  // behind it.
  EXPECT_EQ('0', b[tar_hdr::mode.offset]) << "no terminating zero spills into mode";
}

TEST(FillHeader, SizesAroundTheOctalLimit) {
  struct Case {
    std::int64_t size;
    std::string field;
  };
  const std::int64_t gib = std::int64_t{1} << 30;
  // Eleven octal digits hold 33 bits, so 8 GiB - 1 is the last size that fits. 8 GiB is 2 to the
  // power 33, in bytes 02 00 00 00 00, which end up at the right of the twelve-byte field.
  const Case cases[] = {
      {5 * gib, std::string("50000000000\0", 12)},
      {8 * gib - 1, std::string("77777777777\0", 12)},
      // 8 GiB and more: base-256, 0x80 then the value big-endian.
      {8 * gib, std::string("\x80\0\0\0\0\0\0\x02\0\0\0\0", 12)},
      {0x123456789ABCLL, std::string("\x80\0\0\0\0\0\x12\x34\x56\x78\x9A\xBC", 12)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    tar_block b;
    tol_stat st = make_stat(0x81B6, c.size, 0);
    ASSERT_NE(0, fill_header("big", &b, &st));
    EXPECT_EQ(c.field, field_text(b, tar_hdr::size));
    // strtoul stops at the zero byte after the six digits. The check matters for the large sizes,
    // where bytes such as 0x80 and 0xBC must be added as unsigned values.
    EXPECT_EQ(reader_checksum(b),
              std::strtoul(field_text(b, tar_hdr::chksum).c_str(), nullptr, 8));
  }
}

TEST(FillHeader, RefusalsTraceTheCauseAndTheLocation) {
  struct Case {
    const char* what;
    std::string name;
    std::uint16_t mode;
    std::int16_t uid;
    std::string message;
    int errloc;
  };
  // The type is the top four bits of the mode: 0xA1B6 leaves 0xA000, printed as 40960, and 0x01B6
  // leaves 0. Each row breaks one rule only, so the location shows which check refused it.
  const Case cases[] = {
      {"name of 101 characters", std::string(101, 'n'), 0x81B6, 0,
       "File name '" + std::string(101, 'n') + "' too long (101 > 100)", 43},
      {"symbolic-link type bits", "link", 0xA1B6, 0, "Unknown file type : '40960'", 127},
      {"no type bits", "none", 0x01B6, 0, "Unknown file type : '0'", 127},
      {"negative owner number", "owner", 0x81B6, -1,
       "Owner or group number out of range (-1, 0)", 45},
  };
  static TraceFile trace;
  ASSERT_TRUE(trace.open("hdtest"));
  log_level = 10;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    tar_block b;
    tol_stat st = make_stat(c.mode, 0, 0);
    st.uid = c.uid;
    // Marking before each call makes the new lines belong to this case alone, so their exact
    // number can be checked.
    trace.mark();
    EXPECT_EQ(0, fill_header(c.name.c_str(), &b, &st));
    std::vector<std::string> lines = trace.new_lines();
    // A refusal traces two lines, first the cause and then the location where the function gave
    // up.
    ASSERT_EQ(2u, lines.size());
    EXPECT_NE(std::string::npos, lines[0].find(" E54000000 hdtest (")) << lines[0];
    EXPECT_NE(std::string::npos, lines[0].find(") fill_header: " + c.message)) << lines[0];
    EXPECT_NE(std::string::npos,
              lines[1].find(") fill_header [L" + std::to_string(c.errloc) + "]: Bad end"))
        << lines[1];
  }

  // A member name longer than any path the reader can hold.
  std::string name(TAR_MEMBER_NAME_MAX + 1, 'n');
  tar_member_header h;
  tol_stat st = make_stat(0x81B6, 0, 0);
  trace.mark();
  // Here the limit is 779 bytes instead of 100, but the lines still carry the name fill_header and
  // location 43.
  EXPECT_EQ(0, fill_member_header(name.c_str(), &h, &st));
  std::vector<std::string> lines = trace.new_lines();
  ASSERT_EQ(2u, lines.size());
  EXPECT_NE(std::string::npos,
            lines[0].find(") fill_header: File name '" + name + "' too long (780 > 779)"))
      << lines[0];
  EXPECT_NE(std::string::npos, lines[1].find(") fill_header [L43]: Bad end")) << lines[1];
  trace.remove();
}

// Names the ustar fields hold give one block, as fill_header gives it; any
// other name gets an extended header with its records, then the ustar header
// with a shortened name.
TEST(FillMemberHeader, LongNamesSplitOrGetAnExtendedHeader) {
  const std::string jp = "\xE6\x97\xA5";  // one Japanese character, three bytes
  std::string jp60;
  for (int i = 0; i < 60; ++i) jp60 += jp;
  struct Case {
    const char* what;
    std::string name;
    std::string prefix;  // ustar prefix field, then name field
    std::string field;
    std::string records;  // empty: no extended header
  };
  const std::string p155(155, 'p'), n100(100, 'n');
  // A record's length counts its own digits, the blank and the newline. For 101 bytes without a
  // slash: 3 digits + 1 + 5 for "path=" + 101 + 1 = 111. A shortened UTF-8 name is cut between
  // characters, so jp60 keeps 99 bytes, or 33 characters, while a name that is not UTF-8 is cut at
  // 100 bytes. Where two slashes would fit, the first is taken: "a/b/" and 97 letters leave 99
  // bytes in the name field.
  const Case cases[] = {
      {"100 bytes", n100, "", n100, ""},
      {"split at the only fitting slash", p155 + "/" + n100, p155, n100, ""},
      {"split leaves the most in the name field", "a/b/" + std::string(97, 'c'), "a",
       "b/" + std::string(97, 'c'), ""},
      {"prefix one byte too long", "p" + p155 + "/" + n100, "", n100,
       "267 path=p" + p155 + "/" + n100 + "\n"},
      {"last part over 100 bytes", "log/" + jp60, "log", jp60.substr(0, 99),
       "194 path=log/" + jp60 + "\n"},
      {"no slash", std::string(101, 'n'), "", n100, "111 path=" + std::string(101, 'n') + "\n"},
      {"not UTF-8", "d/" + std::string(120, '\xE9'), "d", std::string(100, '\xE9'),
       "21 hdrcharset=BINARY\n132 path=d/" + std::string(120, '\xE9') + "\n"},
      {"longest name", std::string(TAR_MEMBER_NAME_MAX, 'm'), "", std::string(100, 'm'),
       "789 path=" + std::string(TAR_MEMBER_NAME_MAX, 'm') + "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    tar_member_header h;
    // Filling the blocks first makes a byte that was never written show up as a stray 0xAA.
    for (tar_block& b : h.blocks) b.fill(0xAA);
    tol_stat st = make_stat(0x81B6, 1000, 1110888000);
    ASSERT_NE(0, fill_member_header(c.name.c_str(), &h, &st));
    std::size_t data_blocks = (c.records.size() + 511) / 512;
    // An extended name takes one header block, its records in whole blocks and the member's own
    // header. 267 bytes of records make 3 blocks in all, and 789 bytes make 4.
    ASSERT_EQ(c.records.empty() ? 1u : 2u + data_blocks, h.count);
    // The size computed from the name alone must agree with the blocks really filled.
    EXPECT_EQ(h.count * TAR_BLOCK_SIZE, tar_member_header_size(c.name.c_str()));

    if (!c.records.empty()) {
      tar_block& x = h.blocks[0];
      take_checksum(x);
      take(x, tar_hdr::name, std::string("@PaxHeader") + std::string(90, '\0'));
      // The extended header has a fixed mode of 0644, whatever the member's mode, but takes over
      // the member's time.
      take(x, tar_hdr::mode, std::string("0100644\0", 8));
      take(x, tar_hdr::uid, kZero7);
      take(x, tar_hdr::gid, kZero7);
      char size[13];
      std::snprintf(size, sizeof size, "%011o", static_cast<unsigned>(c.records.size()));
      // Twelve bytes take in the zero that snprintf wrote after the eleven digits; 267 gives
      // 00000000413.
      take(x, tar_hdr::size, std::string(size, 12));
      take(x, tar_hdr::mtime, std::string("10215547100\0", 12));
      take(x, tar_hdr::typeflag, "x");
      take(x, tar_hdr::magic, kMagic);
      take(x, tar_hdr::version, "00");
      expect_all_zero(x);
      // Reads the record blocks as one run from blocks[1], which relies on the blocks lying
      // directly one after another.
      std::string data(reinterpret_cast<const char*>(h.blocks[1].data()), data_blocks * 512);
      EXPECT_EQ(c.records + std::string(data.size() - c.records.size(), '\0'), data);
    }
    // The member's own header is the last block in both layouts, so these checks serve names with
    // and without records.
    tar_block& b = h.blocks[h.count - 1];
    take_checksum(b);
    take(b, tar_hdr::name, c.field + std::string(100 - c.field.size(), '\0'));
    take(b, tar_hdr::prefix, c.prefix + std::string(155 - c.prefix.size(), '\0'));
    take(b, tar_hdr::mode, std::string("0100666\0", 8));
    take(b, tar_hdr::uid, kZero7);
    take(b, tar_hdr::gid, kZero7);
    take(b, tar_hdr::size, std::string("00000001750\0", 12));
    take(b, tar_hdr::mtime, std::string("10215547100\0", 12));
    take(b, tar_hdr::typeflag, "0");
    take(b, tar_hdr::magic, kMagic);
    take(b, tar_hdr::version, "00");
    expect_all_zero(b);
  }
}

TEST(GetOwnerName, WritesEmptyName) {
  char field[32];
  // The filler proves that the empty name was written, since a call that did nothing would leave
  // an 'x'.
  std::memset(field, 'x', sizeof field);
  EXPECT_NE(0, get_owner_name(field, 500));
  EXPECT_EQ('\0', field[0]);
}

}  // namespace
