// export --format xlsx and import of a workbook, the real binary: the texts a spreadsheet
// would take for numbers, dates, times or formulas come back as they were, byte for byte,
// straight and after gnumeric's ssconvert and LibreOffice's Calc have opened and saved the
// workbook; the sheet's header, widths and names; the workbook made beside the output and
// nothing left behind; and a workbook of shared and inline strings read with its sheet's
// own rows and column letters in every message.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "dbf_builder.h"
#include "dbf_peer.h"
#include "table_support.h"

namespace {

using table_testing::read_bytes;
using table_testing::run_command;
using table_testing::run_python;
using table_testing::TempDir;
using table_testing::write_bytes;

std::string tool(const std::string& arguments) {
  return run_command(std::string(SPOOL_TOOL) + " " + arguments + " </dev/null");
}

std::string empty_catalogue(const TempDir& dir, const std::string& name) {
  const std::string folder = dir.file(name);
  std::filesystem::create_directory(folder);
  std::filesystem::copy_file(std::string(SPOOL_SOURCE_DIR) + "/data/KESTREL.DAT",
                             folder + "/KESTREL.DAT");
  return folder;
}

// The records of a table file as it holds them, the deletion marks among them.
std::string records_of(const std::string& table) {
  const std::string bytes = read_bytes(table);
  const size_t header = static_cast<unsigned char>(bytes[8]) +
                        256 * static_cast<size_t>(static_cast<unsigned char>(bytes[9]));
  const size_t length = static_cast<unsigned char>(bytes[10]) +
                        256 * static_cast<size_t>(static_cast<unsigned char>(bytes[11]));
  const size_t count = static_cast<unsigned char>(bytes[4]) +
                       256 * static_cast<size_t>(static_cast<unsigned char>(bytes[5]));
  return bytes.substr(header, count * length);
}

// A part of a workbook, as its XML.
std::string part(const TempDir& dir, const std::string& workbook, const std::string& name) {
  return run_python(dir.path(),
                    "import sys, zipfile\n"
                    "print(zipfile.ZipFile(sys.argv[1]).read('" +
                        name + "').decode(), end='')\n",
                    workbook);
}

std::string padded(const std::string& text, size_t width) {
  return text + std::string(width - text.size(), ' ');
}

// Values a spreadsheet would change, leading blanks, accents (code page 437), the
// sequence a sheet's XML escapes with, and a record marked deleted.
std::vector<testing_dbf::Record> tricky_tapes() {
  const std::vector<std::vector<std::string>> values = {
      {"   7", "007", "1e3", "01/02"},
      {"  12", "12:30", "=SUM(A1)", "'quoted"},
      {"    ", "  two leading blanks", "_x0041_ stays",
       "Caf\x82 Stra\xE1"
       "e"},
      {"9999", "TRUE", "1,5", "-3"},
      {"   1", "+44 20 7946 0000", "1/2", "#N/A"},
  };
  std::vector<testing_dbf::Record> records;
  for (const auto& v : values) {
    testing_dbf::Record r;
    r.values["TNUM"] = v[0];
    r.values["TITLE"] = padded(v[1], 30);
    r.values["STAR"] = padded(v[2], 30);
    r.values["SS11"] = padded(v[3], 30);
    records.push_back(r);
  }
  records[3].deleted = true;
  return records;
}

std::string tricky_catalogue(const TempDir& dir) {
  const std::string folder = dir.file("from");
  std::filesystem::create_directory(folder);
  testing_dbf::write_file(folder + "/KESTREL.DAT",
                          testing_dbf::table_bytes(testing_dbf::tape_fields(), tricky_tapes()));
  return folder;
}

bool have(const char* command) {
  return std::system(("command -v " + std::string(command) + " >/dev/null 2>&1").c_str()) == 0;
}

// Straight back, and after each spreadsheet has opened and saved the workbook: every
// record as it was, byte for byte, its deletion mark too.
TEST(ToolXlsx, EveryRecordComesBackThroughEachSpreadsheet) {
  // Both are installed by tools/install-needs.sh test: missing, they are a fault here.
  ASSERT_TRUE(have("ssconvert")) << "gnumeric's ssconvert";
  ASSERT_TRUE(have("soffice")) << "LibreOffice";
  TempDir dir;
  const std::string from = tricky_catalogue(dir);
  const std::string book = dir.file("tapes.xlsx");
  ASSERT_EQ(tool("export --deleted --format xlsx -C " + from + " -o " + book), "");
  std::filesystem::create_directory(dir.file("calc"));
  ASSERT_EQ(run_command("ssconvert " + book + " " + dir.file("gnumeric.xlsx") + " >/dev/null"), "");
  ASSERT_EQ(run_command("cd " + dir.path() + " && HOME=" + dir.path() +
                        " soffice -env:UserInstallation=file://" + dir.file("profile") +
                        " --headless --convert-to xlsx --outdir " + dir.file("calc") + " " + book +
                        " >/dev/null 2>&1"),
            "");
  const std::string expected = records_of(from + "/KESTREL.DAT");
  const std::string workbooks[] = {book, dir.file("gnumeric.xlsx"), dir.file("calc/tapes.xlsx")};
  for (const std::string& workbook : workbooks) {
    const std::string into = empty_catalogue(dir, "into" + std::to_string(&workbook - workbooks));
    const std::string said = tool("import --yes -C " + into + " " + workbook);
    EXPECT_NE(said.find("Added 5 tapes"), std::string::npos) << workbook << "\n" << said;
    EXPECT_EQ(records_of(into + "/KESTREL.DAT"), expected) << workbook << "\n" << said;
  }
}

// The sheet: text cells for every text, a number cell for a number, the header bold, frozen
// and filtered, each column as wide as its longest text, the readable names asked for.
TEST(ToolXlsx, TheSheetsHeaderColumnsAndCells) {
  TempDir dir;
  const std::string from = tricky_catalogue(dir);
  const std::string book = dir.file("t.xlsx");
  ASSERT_EQ(tool("export --names readable --format xlsx -C " + from + " -o " + book), "");
  const std::string sheet = part(dir, book, "xl/worksheets/sheet1.xml");
  EXPECT_NE(sheet.find("ySplit=\"1\" topLeftCell=\"A2\" activePane=\"bottomLeft\" "
                       "state=\"frozen\""),
            std::string::npos)
      << sheet;
  EXPECT_NE(sheet.find("<autoFilter ref=\"A1:W5\"/>"), std::string::npos) << sheet;
  for (const char* cell :
       {"<c r=\"A1\" s=\"1\" t=\"inlineStr\"><is><t>Number</t></is></c>",
        "<c r=\"B1\" s=\"1\" t=\"inlineStr\"><is><t>Title</t></is></c>",
        "<c r=\"D1\" s=\"1\" t=\"inlineStr\"><is><t>Side 1 Song 1</t></is></c>",
        "<c r=\"A2\" s=\"2\"><v>7</v></c>", "<is><t>007</t></is>", "<is><t>=SUM(A1)</t></is>",
        "<is><t xml:space=\"preserve\">  two leading blanks</t></is>",
        "<is><t>_x005F_x0041_ stays</t></is>", "<is><t>Café Straße</t></is>"})
    EXPECT_NE(sheet.find(cell), std::string::npos) << cell << "\n" << sheet;
  EXPECT_EQ(sheet.find("<c r=\"A4\""), std::string::npos) << "a blank number is no cell";
  // The header's style is bold; the longest title, 20 characters, and the longest song
  // name ("Side 1 Song 1") give their columns' widths, two more.
  EXPECT_NE(part(dir, book, "xl/styles.xml").find("<b/>"), std::string::npos);
  const std::regex width("<col min=\"(\\d+)\" max=\"\\d+\" width=\"(\\d+)\\.");
  std::vector<std::string> widths;
  for (auto it = std::sregex_iterator(sheet.begin(), sheet.end(), width);
       it != std::sregex_iterator() && widths.size() < 5; ++it)
    widths.push_back((*it)[2]);
  EXPECT_EQ(widths, (std::vector<std::string>{"8", "22", "15", "15", "15"})) << sheet;
}

// The workbook is made in a private folder of the temporary folder and written through the
// output: a file is replaced by a rename (a second link to it keeps the old bytes), and
// nothing is left in the temporary folder.
TEST(ToolXlsx, WrittenBesideAndRenamedOverLeavingNothing) {
  TempDir dir;
  const std::string from = tricky_catalogue(dir);
  std::filesystem::create_directory(dir.file("tmp"));
  write_bytes(dir.file("t.xlsx"), "old");
  std::filesystem::create_hard_link(dir.file("t.xlsx"), dir.file("link"));
  EXPECT_EQ(run_command("TMPDIR=" + dir.file("tmp") + " " + SPOOL_TOOL +
                        " export --format xlsx -C " + from + " -o " + dir.file("t.xlsx")),
            "");
  EXPECT_EQ(read_bytes(dir.file("link")), "old");
  EXPECT_EQ(read_bytes(dir.file("t.xlsx")).substr(0, 2), "PK");
  EXPECT_TRUE(std::filesystem::is_empty(dir.file("tmp")));
  EXPECT_NE(run_command("TMPDIR=" + dir.file("none") + " " + SPOOL_TOOL +
                        " export --format xlsx -C " + from + " -o " + dir.file("u.xlsx"))
                .find("export: no folder for the workbook in " + dir.file("none")),
            std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(dir.file("u.xlsx")));
}

// A workbook as another program may write one: its first sheet named by the workbook, not
// by the order of the files; shared strings with runs and phonetic hints; inline strings;
// the text escape; rows left out between.
const char* const kMakeWorkbook = R"(import sys, zipfile
rows = sys.argv[2]
prolog = sys.argv[3] if len(sys.argv) > 3 else ''
ns = 'xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"'
rel = 'http://schemas.openxmlformats.org/officeDocument/2006/relationships/'
with zipfile.ZipFile(sys.argv[1], 'w') as z:
    z.writestr('_rels/.rels', '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="' + rel + 'officeDocument" Target="xl/workbook.xml"/></Relationships>')
    z.writestr('xl/workbook.xml', '<workbook ' + ns + '><sheets><sheet name="Tapes" sheetId="2" r:id="rId2"/><sheet name="Other" sheetId="1" r:id="rId1"/></sheets></workbook>')
    z.writestr('xl/_rels/workbook.xml.rels', '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="' + rel + 'worksheet" Target="worksheets/sheet1.xml"/><Relationship Id="rId2" Type="' + rel + 'worksheet" Target="/xl/worksheets/sheet2.xml"/><Relationship Id="rId3" Type="' + rel + 'sharedStrings" Target="sharedStrings.xml"/></Relationships>')
    z.writestr('xl/sharedStrings.xml', '<sst ' + ns + '><si><t>TNUM</t></si><si><t>TITLE</t></si><si><r><t>ST</t></r><r><rPr><b/></rPr><t>AR</t></r><rPh><t>xx</t></rPh></si><si><t xml:space="preserve"> Shared_x000A_</t></si></sst>')
    z.writestr('xl/worksheets/sheet1.xml', '<worksheet ' + ns + '><sheetData><row r="1"><c r="A1" t="inlineStr"><is><t>WRONG</t></is></c></row></sheetData></worksheet>')
    z.writestr('xl/worksheets/sheet2.xml', prolog + '<worksheet ' + ns + '><sheetData><row r="1"><c r="A1" t="s"><v>0</v></c><c r="B1" t="s"><v>1</v></c><c r="C1" t="s"><v>2</v></c></row>' + rows + '</sheetData></worksheet>')
)";

std::string workbook(const TempDir& dir, const std::string& name, const std::string& rows,
                     const std::string& prolog = "") {
  write_bytes(dir.file("make.py"), kMakeWorkbook);
  const std::string said = run_command("/usr/bin/python3 " + dir.file("make.py") + " " +
                                       dir.file(name) + " '" + rows + "' '" + prolog + "'");
  EXPECT_EQ(said, "");
  return dir.file(name);
}

TEST(ToolXlsx, ImportReadsTheFirstSheetWithItsOwnPlaces) {
  TempDir dir;
  const std::string into = empty_catalogue(dir, "into");
  // Good rows: a number, shared and inline strings, a row with blanks between.
  const std::string good = workbook(
      dir, "good.xlsx",
      "<row r=\"2\"><c r=\"A2\"><v>5</v></c><c r=\"B2\" t=\"inlineStr\"><is><r><t>In</t></r>"
      "<r><t>line</t></r><rPh><t>yy</t></rPh></is></c><c r=\"C2\" t=\"s\"><v>2</v></c></row>"
      "<row r=\"3\" s=\"1\"><c r=\"B3\" s=\"1\"/></row>"
      "<row r=\"9\"><c r=\"A9\"><v>6.0</v></c><c r=\"B9\" t=\"inlineStr\"><is><t>Nine_x005F_x0041_"
      "</t></is></c></row>");
  EXPECT_EQ(tool("import --yes -C " + into + " " + good),
            good + ":2:A: to add: 5 Inline\n" + good +
                ":9:A: to add: 6 Nine_x0041_\n"
                "Rows: 2; to add: 2; title or number already in the table: 0; look-alikes in "
                "code page 437: 0; refused: 0.\nAdded 2 tapes to " +
                into + "/KESTREL.DAT.\n");
  const std::string csv = tool("export -C " + into);
  EXPECT_NE(csv.find("\r\n5,Inline,STAR,"), std::string::npos) << csv;
  EXPECT_NE(csv.find("\r\n6,Nine_x0041_,,"), std::string::npos) << csv;

  // Refused cells, each at its sheet's row and column letter (a text past 64 KiB is not
  // kept); nothing written.
  const std::string bad = workbook(
      dir, "bad.xlsx",
      "<row r=\"12\"><c r=\"A12\"><v>7</v></c><c r=\"C12\" t=\"inlineStr\"><is><t>" +
          std::string(40, 'x') +
          "</t></is></c></row>"
          "<row r=\"13\"><c r=\"A13\"><f>1+1</f><v>2</v></c><c r=\"B13\" t=\"s\"><v>3</v></c>"
          "</row><row r=\"14\"><c r=\"A14\" t=\"e\"><v>#N/A</v></c><c r=\"B14\" "
          "t=\"b\"><v>1</v></c></row><row r=\"15\"><c r=\"B15\" t=\"inlineStr\"><is><t>" +
          std::string(70000, 'y') + "</t></is></c></row>");
  const std::string said = tool("import --dry-run -C " + into + " " + bad);
  for (const std::string& line :
       {bad + ":12:C: refused: STAR: 40 characters, the field holds 30\n",
        bad + ":13:A: refused: TNUM: a formula is no value for this field\n",
        bad + ":13:B: refused: TITLE: a line break has no place in a field\n",
        bad + ":14:A: refused: TNUM: the error value #N/A is no value for this field\n",
        bad + ":14:B: refused: TITLE: true is no value for this field\n",
        bad + ":15:B: refused: TITLE: a text of more than 65536 bytes is no value for this field\n",
        std::string("Nothing written: 4 rows refused.\nexit 256")})
    EXPECT_NE(said.find(line), std::string::npos) << line << "\n" << said;

  // A workbook that cannot be read at all, and an option it cannot take.
  write_bytes(dir.file("text.xlsx"), "TNUM,TITLE\r\n1,One\r\n");
  struct Case {
    std::string arguments, said;
  };
  for (const Case& k :
       {Case{workbook(dir, "wide.xlsx", "<row r=\"5\"><c r=\"E5\"><v>1</v></c></row>"),
             "wide.xlsx:5:E: a value right of the header's 3 columns"},
        Case{dir.file("text.xlsx"), "text.xlsx: not a workbook (.xlsx is a zip file)"},
        Case{"--delimiter ';' " + good, "--delimiter is for CSV: " + good + " is a workbook"},
        Case{workbook(dir, "column.xlsx", "<row r=\"5\"><c r=\"XFE5\"><v>1</v></c></row>"),
             "column.xlsx:5:XFE: a column past XFD"},
        Case{workbook(dir, "type.xlsx", "", "<!DOCTYPE worksheet [<!ENTITY a \"aaaa\">]>"),
             "type.xlsx: xl/worksheets/sheet2.xml:1:21: a document type, which a workbook never "
             "holds"}}) {
    const std::string out = tool("import --dry-run -C " + into + " " + k.arguments);
    EXPECT_NE(out.find(k.said), std::string::npos) << k.arguments << "\n" << out;
    EXPECT_NE(out.find("exit 512"), std::string::npos) << k.arguments << "\n" << out;
  }
  EXPECT_EQ(records_of(into + "/KESTREL.DAT").size(), 2u * 665) << "the two good rows alone";
}

}  // namespace
