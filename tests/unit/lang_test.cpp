// Language selection under Wine: alias files, the codeset tables, the time
// information and what the date formatter prints with it, on small lang
// directories in a temporary installation.
#include "lang/lang.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "config/installdir.h"
#include "config/lexer.h"
#include "base/datefmt.h"
#include "lang/timeinfo.h"
#include "lang/xlat.h"
#include "support/winfs.h"

namespace {

// A nis file line for each code from 0 to 255: byte = code, flag = code & 1.
std::string identity_nis() {
  // The row number is the code, so the order of the loop matters, not the text in the first field.
  // Code 233, for example, becomes "c233", "e9" and "1" separated by tabs. Codes from 256 up get
  // no row and stay at what load_nis puts there beforehand, '?' and 0.
  std::string text;
  char line[32];
  for (int c = 0; c < 256; c++) {
    std::snprintf(line, sizeof line, "c%d\t%x\t%x\n", c, c, c & 1);
    text += line;
  }
  return text;
}

// Building a std::string from a null pointer is undefined, so null becomes a visible text that a
// failing comparison can print.
std::string text_of(const char* p) { return p != nullptr ? p : "(null)"; }

// Every test works on its own installation and puts the process-wide
// language state back as it was.
class LangTest : public testing::Test {
 protected:
  // The fixture redirects both the toluma_dir pointer and the TOLUMA_DIR variable to the temporary
  // directory, so code reading either one finds the same installation. The tables are copied
  // before a test can load anything into them.
  void SetUp() override {
    root_ = winfs::make_temp_dir("lang");
    ASSERT_FALSE(root_.empty());
    ASSERT_TRUE(winfs::make_dir(root_ + "\\lang"));
    saved_root_ = toluma_dir;
    // Borrows the buffer of root_, so root_ must not be changed while a test runs. TearDown puts
    // the old pointer back before the fixture and its string are destroyed.
    toluma_dir = root_.data();
    ASSERT_EQ(0, _putenv(("TOLUMA_DIR=" + root_).c_str()));
    xlat_ = xlat_table;
    flags_ = xlat_flags;
    std::memcpy(mnemonics_, mnemonic_table, sizeof mnemonics_);
    // For the keys and the two name tables this saves pointers, not the texts they point to.
    // Putting them back makes the tables refer to the earlier strings again.
    std::memcpy(keys_, timeinfo_keys, sizeof keys_);
    std::memcpy(full_months_, full_month_names, sizeof full_months_);
    std::memcpy(abb_weeks_, abb_week_names, sizeof abb_weeks_);
    lang_ = user_lang;
    charset_ = user_charset;
    user_charset = "";
  }
  // Runs even when a test stops at a failed ASSERT, so a broken case does not hand its tables on
  // to the next test.
  void TearDown() override {
    xlat_table = xlat_;
    xlat_flags = flags_;
    std::memcpy(mnemonic_table, mnemonics_, sizeof mnemonics_);
    std::memcpy(timeinfo_keys, keys_, sizeof keys_);
    std::memcpy(full_month_names, full_months_, sizeof full_months_);
    std::memcpy(abb_week_names, abb_weeks_, sizeof abb_weeks_);
    user_lang = lang_;
    user_charset = charset_;
    toluma_dir = saved_root_;
    // With nothing after the equals sign, _putenv removes the variable from the environment.
    _putenv("TOLUMA_DIR=");
    winfs::remove_tree(root_);
  }

  // A failed ASSERT here returns only from this helper, not from the calling test, which goes on
  // without the file. The helper has to return void for ASSERT to compile.
  void lang_file(const std::string& name, const std::string& text) {
    ASSERT_TRUE(winfs::write_file(root_ + "\\lang\\" + name, text));
  }
  std::string lang_dir() const { return root_ + "\\lang"; }

  // The value of a time-information key.
  static std::string key_value(const char* key) {
    // Walks the table itself instead of calling timeinfo_key, so a lookup error cannot hide a
    // wrong value. A missing key gives "(no key)", while a key with a null value gives "(null)".
    for (const timeinfo_rec& r : timeinfo_keys)
      if (std::strcmp(r.key, key) == 0) return text_of(r.value);
    return "(no key)";
  }

  std::string root_;
  char* saved_root_ = nullptr;
  std::array<unsigned char, XLAT_SIZE> xlat_{};
  std::array<int, XLAT_SIZE> flags_{};
  // One entry more than MNEMONIC_MAX: the last one is the end mark with key 0 that a completely
  // full table still needs.
  mnemonic_entry mnemonics_[MNEMONIC_MAX + 1];
  timeinfo_rec keys_[TIMEINFO_KEYS];
  const char* full_months_[12];
  const char* abb_weeks_[7];
  const char* lang_ = nullptr;
  const char* charset_ = nullptr;
};

TEST_F(LangTest, AliasFilesRenameTheLanguageAndTheCharacterSet) {
  // An empty alias_codeset also means that no such file is written. The lang and charset members
  // are the names expected in user_lang and user_charset after setup_lang has split the given text
  // at the dot and applied the aliases.
  struct Case {
    const char* name;
    const char* given;
    std::string alias_lang;  // empty: no file
    std::string alias_codeset;
    const char* lang;
    const char* charset;
  };
  // For "EN.X" the first line turns EN into english; X was given, so reading goes on and the
  // second line turns english into anglais. For plain "EN" the first line supplies ISO8859-1 and
  // the second is not applied. In the last two cases a refused line does not end the reading,
  // because the line after it still takes effect.
  const Case cases[] = {
      {"no alias files", "FR.ISO8859-1", "", "", "FR", "ISO8859-1"},
      {"alias gives the character set and stops", "EN",
       "EN english.ISO8859-1\nenglish anglais.X\n", "", "english", "ISO8859-1"},
      {"a given character set stays, reading goes on with the new code", "EN.X",
       "EN english.ISO8859-1\nenglish anglais\n", "", "anglais", "X"},
      {"an empty line ends the reading", "EN", "\nEN english.ISO8859-1\n", "", "EN", ""},
      {"a line of one word ends the reading", "EN", "EN\nEN english\n", "", "EN", ""},
      {"comparison is exact", "en", "EN english.L1\n", "", "en", ""},
      {"character set alias, first match only", "FR.latin1", "",
       "latin9 ISO8859-15\nlatin1 ISO8859-1\nlatin1 other\n", "FR", "ISO8859-1"},
      {"a replacement longer than 63 characters is refused", "EN",
       "EN " + std::string(64, 'x') + "\nEN ok\n", "", "ok", ""},
      {"an over-long line is passed over whole", "EN",
       "EN " + std::string(130, 'y') + "\nEN fine.L2\n", "", "fine", "L2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Files of the previous case must go, since an empty text writes nothing and would leave the
    // old aliases in force. The result is ignored because there may be no file to remove.
    std::remove((lang_dir() + "\\alias.lang").c_str());
    std::remove((lang_dir() + "\\alias.codeset").c_str());
    if (!c.alias_lang.empty()) lang_file("alias.lang", c.alias_lang);
    if (!c.alias_codeset.empty()) lang_file("alias.codeset", c.alias_codeset);
    // Without this a character set found in the previous case could pass for one given in this
    // case.
    user_charset = "";
    setup_lang(c.given);
    EXPECT_EQ(c.lang, text_of(user_lang));
    EXPECT_EQ(c.charset, text_of(user_charset));
  }
}

// The limits are 63 characters for the language and 31 for the character set. One character too
// many in either part refuses both: "FR." with 32 letters leaves EN in place instead of switching
// to FR.
TEST_F(LangTest, OverLongLanguageTextsAreRefusedWhole) {
  user_lang = "EN";
  // A result of 0 is also what a complete, successful setup gives, so it does not prove the
  // refusal alone. The unchanged user_lang and user_charset checked below do.
  EXPECT_EQ(0, setup_lang(std::string(64, 'L').c_str()));
  EXPECT_EQ(0, setup_lang(("FR." + std::string(32, 'C')).c_str()));
  EXPECT_EQ("EN", text_of(user_lang));
  EXPECT_EQ("", text_of(user_charset));
  EXPECT_EQ(-1, setup_lang(("FR." + std::string(31, 'C')).c_str()));  // no timeinfo file
  EXPECT_EQ(std::string(31, 'C'), text_of(user_charset));
}

TEST_F(LangTest, NisFileGivesEachCodeItsByteAndFlag) {
  // Row r describes code r; fields are TAB-separated, the first unused.
  std::string nis = "a\t41\t1\n"      // 0: 'A', flag 1
                    "b\t62\tff\n"     // 1: 'b', flag -1 (signed low byte)
                    "c\t12345678\t1\n"  // 2: byte field too long: "?" kept
                    "\n"              // 3: empty line: "?" and 0
                    "d\t7a\t2\tmore\n"  // 4: fields after the flag ignored
                    "e\t" + std::string(80, ' ') + "\n"  // 5: long line, field too long
                    + "f\t66\t3";     // 6: last line without LF
  lang_file("nis.TEST", nis);
  // load_nis reports -1 when it has read a file and 0 when there is none, the reverse of the usual
  // convention.
  EXPECT_EQ(-1, load_nis("TEST", lang_dir().c_str(), xlat_table, &xlat_flags));
  struct Row {
    int code, byte, flag;
  };
  // Row 2 shows that a refused byte field does not stop its flag from being read. Codes 7 and 1023
  // have no row in the file and show the values that every entry starts with.
  static const Row rows[] = {{0, 'A', 1}, {1, 'b', -1}, {2, '?', 1}, {3, '?', 0},
                             {4, 'z', 2}, {5, '?', 0},  {6, 'f', 3}, {7, '?', 0},
                             {1023, '?', 0}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.code);
    EXPECT_EQ(r.byte, xlat_table[r.code]);
    EXPECT_EQ(r.flag, xlat_flags[r.code]);
  }

  // Lines from the 1024th on are not read; a missing file leaves all "?" and 0.
  std::string many;
  // Every row carries byte 0x31, so finding '1' at index 1023 shows that the last entry was filled
  // from the file.
  for (int i = 0; i < 1100; i++) many += "x\t31\t1\n";
  lang_file("nis.MANY", many);
  EXPECT_EQ(-1, load_nis("MANY", lang_dir().c_str(), xlat_table, nullptr));
  EXPECT_EQ('1', xlat_table[1023]);
  // The previous load left '1' at index 0x41, so the '?' found below shows that the table is reset
  // even when the file cannot be opened.
  EXPECT_EQ(0, load_nis("NONE", lang_dir().c_str(), xlat_table, &xlat_flags));
  EXPECT_EQ('?', xlat_table[0x41]);
  EXPECT_EQ(0, xlat_flags[0x41]);
}

TEST_F(LangTest, CodesetLinesBecomeMnemonicsThatTheScannerTranslates) {
  // A mnemonic record takes its byte from xlat_table at the code in the file. Code 0x3FF therefore
  // has to come out as 'Z', which shows that the byte is looked up and not cut from the code.
  xlat_table[0xE9] = 0xE9;
  xlat_table[0x3FF] = 'Z';
  lang_file("codeset.nis",
            "e' e9\n"           // key 0x6527
            "  a `\te0\n"       // blanks around every part
            "x\n"               // ends early: passed over
            "y z 400\n"         // code 1024: passed over
            "q q 3ff\n"         // highest code
            + std::string(300, ' ') + "u u 41\n");  // over 255 characters: passed over
  EXPECT_EQ(-1, load_codeset_nis(lang_dir().c_str()));
  // The first character on the file line is the high half of the key: 'e' is 0x65 and the
  // apostrophe is 0x27, giving 0x6527.
  EXPECT_EQ(0x6527, mnemonic_table[0].key);
  EXPECT_EQ(0xE9, mnemonic_table[0].byte);
  EXPECT_EQ(0xE9, mnemonic_table[0].code);
  EXPECT_EQ('a' * 256 + '`', mnemonic_table[1].key);
  EXPECT_EQ(0x3FF, mnemonic_table[2].code);
  EXPECT_EQ('Z', mnemonic_table[2].byte);
  // Three of the six lines were accepted, so the fourth entry is the end mark with key 0.
  EXPECT_EQ(0, mnemonic_table[3].key);

  // The escape written apostrophe first, e second, gives the byte.
  std::string input = "\"caf\\'e\" ";
  // The scanner reads straight from this string, so it must stay alive and unchanged until the
  // token has been fetched. Setting lex_char to 0 drops any character held over from an earlier
  // input.
  lex_cur = input.data();
  lex_end = input.data() + input.size();
  lex_char = 0;
  ASSERT_EQ(LEX_STRING, lex_next(LEX_MEMORY));
  EXPECT_EQ("caf\xE9", std::string(lex_buf));

  // Room for 300 records; a reload ends the table after its own records.
  std::string many;
  for (int i = 0; i < 310; i++) many += "m n 41\n";
  lang_file("codeset.nis", many);
  EXPECT_EQ(-1, load_codeset_nis(lang_dir().c_str()));
  EXPECT_EQ('m' * 256 + 'n', mnemonic_table[MNEMONIC_MAX - 1].key);
  EXPECT_EQ(0, mnemonic_table[MNEMONIC_MAX].key);
  // The table still holds records of the long file at this point. The reload writes one record and
  // must put key 0 right after it, or the old ones would stay reachable.
  lang_file("codeset.nis", "e' e9\n");
  EXPECT_EQ(-1, load_codeset_nis(lang_dir().c_str()));
  EXPECT_EQ(0, mnemonic_table[1].key);
  EXPECT_EQ(0, load_codeset_nis((root_ + "\\none").c_str()));
}

TEST_F(LangTest, WithoutACharacterSetTheBuiltInFoldingServesTheCodesetFile) {
  lang_file("codeset.nis", "e' e9\n");
  // This file is a trap. If it were opened, code 0 would get 0x41 and every later code '?', so the
  // 'e' expected at 0xE9 below can only come from the built-in folding.
  lang_file("nis.", "x\t41\t1\n");  // what an empty character set name would open
  setup_lang("EN");
  EXPECT_EQ("", text_of(user_charset));
  EXPECT_EQ('e', xlat_table[0xE9]);
  EXPECT_EQ(1, xlat_flags['A']);
  EXPECT_EQ(0x6527, mnemonic_table[0].key);
  // The file asks for code 0xE9, but the folding maps that code to a plain 'e', so the accent is
  // lost in the byte while the key stays the same.
  EXPECT_EQ('e', mnemonic_table[0].byte);
}

TEST_F(LangTest, FrenchTimeInformationChangesTheFullMonthName) {
  lang_file("nis.ISO8859-1", identity_nis());
  // The month names below are written with escapes, so these mnemonics have to be in place when
  // the time information is scanned. With the identity table, codes e9 and fb remain those very
  // bytes.
  lang_file("codeset.nis", "e' e9\nu^ fb\n");
  lang_file("timeinfo.FR.ISO8859-1",
            "# mois\nFULL_MONTH 12 \"janvier\" \"f\\'evrier\" \"mars\" \"avril\" \"mai\"\n"
            "  \"juin\" \"juillet\" \"ao\\^ut\" \"septembre\" \"octobre\" \"novembre\"\n"
            "  \"d\\'ecembre\"\nSTR_OK 1 \"Oo\"\n");
  EXPECT_EQ(0, setup_lang("FR.ISO8859-1"));
  EXPECT_EQ("FR", text_of(user_lang));
  EXPECT_EQ("ISO8859-1", text_of(user_charset));
  EXPECT_EQ("Oo", key_value("STR_OK"));
  // Months in std::tm count from 0 and years from 1900, so 1, 3 and 105 stand for 3 February 2005.
  // This formatter prints all four digits of the year for %y.
  std::tm feb{};
  feb.tm_mon = 1;
  feb.tm_mday = 3;
  feb.tm_year = 105;
  EXPECT_EQ("f\xE9vrier 03, 2005", std::string(mystrftime(&feb, "%O %d, %y")));
  feb.tm_mon = 7;
  EXPECT_EQ("ao\xFBt", std::string(mystrftime(&feb, "%O")));
  // The file replaces only the full month names, so the abbreviated name is still the built-in
  // English one.
  EXPECT_EQ("Aug", std::string(mystrftime(&feb, "%h")));
}

TEST_F(LangTest, TimeInformationEntries) {
  struct Case {
    const char* name;
    const char* text;
    int result;
    const char* abb_date;
    const char* time;
    const char* first_month;
    const char* first_weekday;
  };
  // The results are 0 for a completed reading, 1 for a value that is not a string and 2 for a
  // missing count. Entries stored before an error are kept: FULL_MONTH 2 "a" 3 gives 1, yet the
  // first month is already "a". In the list of nine weekdays the surplus tokens must be consumed,
  // or TIME would not be recognised as the next key.
  static const Case cases[] = {
      {"a count of 0 changes nothing", "ABB_WEEK 0 TIME 1 \"t\"\n", 0, "%m-%d-%y", "t",
       "January", "Sun"},
      {"an unknown word and its tokens are passed over",
       "OTHER 2 \"x\" y ABB_DATE 1 \"%d/%m\"\n", 0, "%d/%m", "%H:%M:%S", "January", "Sun"},
      {"the input may end among passed-over tokens", "OTHER 5 a\n", 0, "%m-%d-%y",
       "%H:%M:%S", "January", "Sun"},
      {"a brace ends the reading", "ABB_DATE 1 \"a\" { TIME 1 \"b\"\n", 0, "a", "%H:%M:%S",
       "January", "Sun"},
      {"a missing count gives 2, earlier entries stay", "ABB_DATE 1 \"a\" TIME \"b\"\n", 2,
       "a", "%H:%M:%S", "January", "Sun"},
      {"a value that is not a string gives 1", "TIME 1 b\n", 1, "%m-%d-%y", "%H:%M:%S",
       "January", "Sun"},
      {"a list keeps the names beyond its count",
       "ABB_WEEK 2 \"di\" \"lu\" FULL_MONTH 1 \"Jan\"\n", 0, "%m-%d-%y", "%H:%M:%S", "Jan",
       "di"},
      {"a list longer than its table is read to its end",
       "ABB_WEEK 9 \"1\" \"2\" \"3\" \"4\" \"5\" \"6\" \"7\" \"8\" \"9\" TIME 1 \"after\"\n", 0,
       "%m-%d-%y", "after", "January", "1"},
      {"a list entry that is not a string gives 1", "FULL_MONTH 2 \"a\" 3\n", 1, "%m-%d-%y",
       "%H:%M:%S", "a", "Sun"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // load_timeinfo changes these tables in place and does not undo entries after an error, so
    // each case has to start again from the copies made in SetUp.
    std::memcpy(timeinfo_keys, keys_, sizeof keys_);
    std::memcpy(full_month_names, full_months_, sizeof full_months_);
    std::memcpy(abb_week_names, abb_weeks_, sizeof abb_weeks_);
    lang_file("timeinfo.T", c.text);
    EXPECT_EQ(c.result, load_timeinfo("T"));
    EXPECT_EQ(c.abb_date, key_value("ABB_DATE"));
    EXPECT_EQ(c.time, key_value("TIME"));
    EXPECT_EQ(c.first_month, text_of(full_month_names[0]));
    EXPECT_EQ(c.first_weekday, text_of(abb_week_names[0]));
  }
  EXPECT_EQ("Sat", text_of(abb_week_names[6]));
}

TEST_F(LangTest, TimeInformationIsLookedForInTheLangDirectoryThenTheInstallation) {
  // At first the file exists only at the top of the installation, which shows the fallback. Once a
  // second file lies in lang, that one wins.
  ASSERT_TRUE(winfs::write_file(root_ + "\\timeinfo.W", "TIME 1 \"top\"\n"));
  EXPECT_EQ(0, load_timeinfo("W"));
  EXPECT_EQ("top", key_value("TIME"));
  lang_file("timeinfo.W", "TIME 1 \"lang\"\n");
  EXPECT_EQ(0, load_timeinfo("W"));
  EXPECT_EQ("lang", key_value("TIME"));
  EXPECT_EQ(1, load_timeinfo("MISSING"));
  // The directory list would not fit: not looked for.
  ASSERT_EQ(0, _putenv(("TOLUMA_DIR=" + std::string(126, 'd')).c_str()));
  EXPECT_EQ(1, load_timeinfo("W"));
}

// An id is the position in timeinfo_keys plus one, which leaves 0 for words that are no keys:
// MDY_DATE has id 15 and sits at index 14. Case and trailing blanks count.
TEST(TimeInfoKeys, KeysAreExactWords) {
  struct Case {
    const char* word;
    int id;
  };
  static const Case cases[] = {{"ABB_DATE", 1}, {"FULL_WEEK", 6}, {"{", 10},    {"}", 11},
                               {"MDY_DATE", 15}, {"abb_date", 0}, {"ABB_DATE ", 0}, {"", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    EXPECT_EQ(c.id, timeinfo_key(c.word));
  }
  ASSERT_NE(nullptr, timeinfo_symtab);
  // The symbol table hands back the address of the table entry itself, so a value changed through
  // it is seen by readers of timeinfo_keys.
  EXPECT_EQ(&timeinfo_keys[14], hlec(timeinfo_symtab, "MDY_DATE"));
}

}  // namespace
