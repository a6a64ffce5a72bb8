// The ASS script made from danmaku documents: the exact header and lines, row
// allocation, and what is left out.
#include <gtest/gtest.h>
#include <unistd.h>

#include <deque>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "playback/danmaku_converter.h"
#include "playback/danmaku_text.h"
#include "support/temp_folder.h"

using namespace vorlent::playback;

namespace {

// Builds small danmaku documents, converts them and compares the resulting ASS script with lines
// written out by hand. doc and p_of make the input, scroll_line makes the expected line for a
// moving comment, and events_of checks the fixed header and hands back the event lines. The cases
// cover times, rows, colours, widths and what is dropped, then broken XML, entities, file output
// and other picture sizes. The last test sends the same entries through the one-pass reader and
// the full parser and expects one result.
struct D {
  std::string p;
  std::string text;
};

// "12.5,1,25,16777215" plus the four fields the converter never reads.
std::string p_of(const std::string& head) { return head + ",1700000000,0,abcdef01,123456789"; }

// Text and p go in as they are, without escaping, so a case has to pass valid XML. The chatserver
// and chatid elements show that children other than d are skipped.
std::string doc(const std::vector<D>& comments) {
  std::string x = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><i><chatserver>chat.bilibili.com"
                  "</chatserver><chatid>1</chatid>";
  for (const auto& c : comments) x += "<d p=\"" + c.p + "\">" + c.text + "</d>";
  return x + "</i>";
}

// Compared byte for byte, so a change to the converter's header has to be made here too. In the
// style lines, alignment 8 is top centre and 2 is bottom centre.
const std::string kHeader =
    "[Script Info]\n"
    "Title: Bilibili弹幕\n"
    "ScriptType: v4.00+\n"
    "Collisions: Normal\n"
    "PlayDepth: 0\n"
    "PlayResX: 1920\n"
    "PlayResY: 1080\n"
    "\n"
    "[V4+ Styles]\n"
    "Format: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, OutlineColour, "
    "BackColour, Bold, Italic, Underline, StrikeOut, ScaleX, ScaleY, Spacing, Angle, "
    "BorderStyle, Outline, Shadow, Alignment, MarginL, MarginR, MarginV, Encoding\n"
    "Style: Default,Microsoft YaHei,25,&H00FFFFFF,&H00FFFFFF,&H00000000,&H00000000,"
    "0,0,0,0,100,100,0,0,1,2,0,2,20,20,20,1\n"
    "Style: Top,Microsoft YaHei,25,&H00FFFFFF,&H00FFFFFF,&H00000000,&H00000000,"
    "0,0,0,0,100,100,0,0,1,2,0,8,20,20,20,1\n"
    "Style: Bottom,Microsoft YaHei,25,&H00FFFFFF,&H00FFFFFF,&H00000000,&H00000000,"
    "0,0,0,0,100,100,0,0,1,2,0,2,20,20,20,1\n"
    "\n"
    "[Events]\n"
    "Format: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\n";

// The event lines after the header.
std::vector<std::string> events_of(const std::string& ass) {
  // The header is checked first and then cut off. An output shorter than the header fails here,
  // and the substr below then throws std::out_of_range.
  EXPECT_EQ(ass.substr(0, kHeader.size()), kHeader);
  std::vector<std::string> lines;
  std::istringstream in(ass.substr(kHeader.size()));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string scroll_line(const std::string& start, const std::string& end, int y, int width,
                        const std::string& colour, const std::string& text) {
  // The text starts at the right edge, x 1920, and ends at minus its own width, so a 30 wide text
  // runs to -30 and has left the picture completely. y stays the same on both ends.
  return "Dialogue: 0," + start + "," + end + ",Default,,0,0,0,,{\\move(1920," +
         std::to_string(y) + "," + std::to_string(-width) + "," + std::to_string(y) + ")\\c" +
         colour + "}" + text;
}

}  // namespace

TEST(DanmakuConverter, GoldenScriptOfScrollingTopAndBottom) {
  // Document order differs from time order on purpose.
  const std::string xml = doc({
      {p_of("12.5,1,25,16777215"), "好"},
      {p_of("3,5,25,16711680"), "顶部"},
      {p_of("5.25,4,25,65280"), "bottom"},
  });
  // The lines come out by time, 3, 5.25 and 12.5, and each comment lasts one second. Top text is
  // centred at x 960 in the first row, y 25; bottom text starts at y 995.
  const std::string expected =
      kHeader +
      "Dialogue: 0,0:00:03.00,0:00:04.00,Top,,0,0,0,,{\\pos(960,25)\\c&H000000FF}顶部\n"
      "Dialogue: 0,0:00:05.25,0:00:06.25,Bottom,,0,0,0,,{\\pos(960,995)\\c&H0000FF00}bottom\n"
      "Dialogue: 0,0:00:12.50,0:00:13.50,Default,,0,0,0,,{\\move(1920,25,-30,25)\\c&H00FFFFFF}"
      "好\n";
  EXPECT_EQ(convert_xml_to_ass_improved(xml), expected);
}

// Rows are 29 apart, starting at y 25: 25, 54, 83, 112. A size-36 comment at 54 also takes 83, so
// the next one lands on 112. A narrow character counts 15 and a wide one 30, whatever the font
// size, so "ab好é" is 15 + 15 + 30 + 30 = 90 wide.
TEST(DanmakuConverter, AllocationAndFormatCases) {
  struct Case {
    const char* name;
    // Comments with the same time keep their order in the document, which is why b0 gets the
    // lowest bottom row and b1 the one above it, at 995 - 29 = 966.
    std::vector<D> comments;
    // Times are cut to hundredths after floating-point arithmetic: 0.29 times 100 falls just under
    // 29 and is written as 0.28, while the end time 1.29 comes out as 1.29. Colours swap their
    // outer bytes: 1193046 is hex 123456 and becomes 563412.
    std::vector<std::string> lines;
  };
  // A p field needs at least eight parts, so the one with seven is dropped. The time must be a
  // finite number from 0 to 86400, a full day, and mode, size and colour must be whole decimal
  // numbers. A dropped comment takes no row: after the tall one, "ok" still gets the first.
  std::vector<Case> cases = {
      {"a row is free again exactly one second later",
       {{p_of("12.5,1,25,16777215"), "好"},
        {p_of("13.0,1,25,16777215"), "好"},
        {p_of("13.5,1,25,16777215"), "好"}},
       {scroll_line("0:00:12.50", "0:00:13.50", 25, 30, "&H00FFFFFF", "好"),
        scroll_line("0:00:13.00", "0:00:14.00", 54, 30, "&H00FFFFFF", "好"),
        scroll_line("0:00:13.50", "0:00:14.50", 25, 30, "&H00FFFFFF", "好")}},
      {"a size-36 comment takes two rows",
       {{p_of("1,1,25,16777215"), "a"},
        {p_of("1.1,1,36,16777215"), "b"},
        {p_of("1.25,1,25,16777215"), "c"}},
       {scroll_line("0:00:01.00", "0:00:02.00", 25, 15, "&H00FFFFFF", "a"),
        scroll_line("0:00:01.10", "0:00:02.10", 54, 15, "&H00FFFFFF", "b"),
        scroll_line("0:00:01.25", "0:00:02.25", 112, 15, "&H00FFFFFF", "c")}},
      {"times are truncated, not rounded",
       {{p_of("65.129,1,25,16777215"), "x"},
        {p_of("3725,5,25,16777215"), "y"},
        {p_of("0.29,4,25,16777215"), "z"}},
       {"Dialogue: 0,0:00:00.28,0:00:01.29,Bottom,,0,0,0,,{\\pos(960,995)\\c&H00FFFFFF}z",
        scroll_line("0:01:05.12", "0:01:06.12", 25, 15, "&H00FFFFFF", "x"),
        "Dialogue: 0,1:02:05.00,1:02:06.00,Top,,0,0,0,,{\\pos(960,25)\\c&H00FFFFFF}y"}},
      {"colours are written blue, green, red",
       {{p_of("1,1,25,16711680"), "r"}, {p_of("2,1,25,1193046"), "m"}},
       {scroll_line("0:00:01.00", "0:00:02.00", 25, 15, "&H000000FF", "r"),
        scroll_line("0:00:02.00", "0:00:03.00", 25, 15, "&H00563412", "m")}},
      {"bottom rows stack upwards, top rows downwards",
       {{p_of("7,4,25,16777215"), "b0"},
        {p_of("7,4,25,16777215"), "b1"},
        {p_of("7,5,25,16777215"), "t0"},
        {p_of("7,5,25,16777215"), "t1"}},
       {"Dialogue: 0,0:00:07.00,0:00:08.00,Bottom,,0,0,0,,{\\pos(960,995)\\c&H00FFFFFF}b0",
        "Dialogue: 0,0:00:07.00,0:00:08.00,Bottom,,0,0,0,,{\\pos(960,966)\\c&H00FFFFFF}b1",
        "Dialogue: 0,0:00:07.00,0:00:08.00,Top,,0,0,0,,{\\pos(960,25)\\c&H00FFFFFF}t0",
        "Dialogue: 0,0:00:07.00,0:00:08.00,Top,,0,0,0,,{\\pos(960,54)\\c&H00FFFFFF}t1"}},
      {"width counts code points: wide above 127, narrow otherwise; text is stripped",
       {{p_of("1,2,25,16777215"), "  ab好é\t"}},
       {scroll_line("0:00:01.00", "0:00:02.00", 25, 90, "&H00FFFFFF", "ab好é")}},
      {"a line feed becomes a blank; braces and backslashes stay",
       {{p_of("1,3,25,16777215"), "a\nb{\\c}"}},
       {scroll_line("0:00:01.00", "0:00:02.00", 25, 105, "&H00FFFFFF", "a b{\\c}")}},
      {"other modes, short or bad p fields and empty texts are left out",
       {{p_of("1,6,25,16777215"), "m6"},
        {p_of("1,7,25,16777215"), "m7"},
        {p_of("1,8,25,16777215"), "m8"},
        {p_of("1,9,25,16777215"), "m9"},
        {p_of("1,0,25,16777215"), "m0"},
        {"1,1,25,16777215,0,0,0", "seven"},
        {p_of("inf,1,25,16777215"), "inf"},
        {p_of("nan,1,25,16777215"), "nan"},
        {p_of("-3,1,25,16777215"), "negative"},
        {p_of("1e300,1,25,16777215"), "far beyond the range of a clock"},
        {p_of("86400.01,1,25,16777215"), "past a day"},
        {p_of("abc,1,25,16777215"), "abc"},
        {p_of(",1,25,16777215"), "empty time"},
        {p_of("1,1.5,25,16777215"), "fraction mode"},
        {p_of("1,1,big,16777215"), "size"},
        {p_of("1,1,25,0xFFFFFF"), "hex colour"},
        {p_of("1,1,25,99999999999999999999"), "huge colour"},
        {"", "no p"},
        {p_of("1,1,25,16777215"), ""},
        {p_of("2,1,25,16777215"), "kept"}},
       {scroll_line("0:00:02.00", "0:00:03.00", 25, 60, "&H00FFFFFF", "kept")}},
      {"a time past a day is left out; a day itself is not",
       {{p_of("86400.01,1,25,16777215"), "late"}, {p_of("86400,1,25,16777215"), "day"}},
       {scroll_line("24:00:00.00", "24:00:01.00", 25, 45, "&H00FFFFFF", "day")}},
      {"a comment taller than every row never gets one",
       {{p_of("1,1,1000,16777215"), "tall"}, {p_of("1,1,25,16777215"), "ok"}},
       {scroll_line("0:00:01.00", "0:00:02.00", 25, 30, "&H00FFFFFF", "ok")}},
  };

  // 36 comments in one second: rows 0 to 34, the 36th is left out.
  Case full{"a full second drops the 36th comment", {}, {}};
  // The comments share one time, so no row is free again before the 36th. Row 34, the last, is at
  // 25 + 29 * 34 = 1011.
  for (int i = 0; i < 36; ++i) {
    full.comments.push_back({p_of("20,1,25,16777215"), "x"});
    if (i < 35)
      full.lines.push_back(
          scroll_line("0:00:20.00", "0:00:21.00", 25 + 29 * i, 15, "&H00FFFFFF", "x"));
  }
  cases.push_back(full);

  for (const auto& c : cases) {
    // Names the case in a failure message, since the cases share one comparison.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(events_of(convert_xml_to_ass_improved(doc(c.comments))), c.lines);
  }
}

// The nested d has a valid p field and a time of its own, so its place in the tree is the one
// reason to leave it out.
TEST(DanmakuConverter, OnlyDirectChildrenOfTheRootCount) {
  const std::string xml = "<i><d p=\"" + p_of("1,1,25,16777215") + "\">top</d><x><d p=\"" +
                          p_of("2,1,25,16777215") + "\">nested</d></x></i>";
  auto lines = events_of(convert_xml_to_ass_improved(xml));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("}top"), std::string::npos);
}

TEST(DanmakuConverter, DocumentWithoutCommentsGivesTheHeaderAlone) {
  EXPECT_EQ(convert_xml_to_ass_improved("<i></i>"), kHeader);
}

TEST(DanmakuConverter, DocumentThatIsNotXmlFailsWithTheParserMessage) {
  for (const char* bad : {"", "not xml at all", "<i><d p=\"1,1,25,1,0,0,0,0\">cut", "<i></x>",
                          "\xff\xfe<\x00i\x00"}) {
    SCOPED_TRACE(bad);
    try {
      // Reaching the line after this call means that no error was thrown, which fails the test for
      // that input.
      convert_xml_to_ass_improved(bad);
      ADD_FAILURE() << "no error";
    } catch (const DanmakuConversionError& e) {
      const std::string what = e.what();
      // rfind from position 0 matches at the very start or not at all, so this checks the prefix.
      // The size check after it demands that a parser message follows.
      EXPECT_EQ(what.rfind("XML解析失败: ", 0), 0u) << what;
      EXPECT_GT(what.size(), std::string("XML解析失败: ").size());
    }
  }
}

TEST(DanmakuConverter, EntitiesAreNeverExpanded) {
  // An external entity must not read a file, and nested internal entities
  // must not grow the output.
  std::string xml =
      "<?xml version=\"1.0\"?><!DOCTYPE i [<!ENTITY ext SYSTEM \"file:///etc/passwd\">"
      "<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">"
      "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">]><i><d p=\"" +
      p_of("1,1,25,16777215") + "\">&ext;</d><d p=\"" + p_of("2,1,25,16777215") +
      "\">&c;&c;&c;&c;</d></i>";
  // Declared outside the try block because the checks below need it after a conversion that did
  // not throw.
  std::string ass;
  try {
    ass = convert_xml_to_ass_improved(xml);
  } catch (const DanmakuConversionError&) {
    return;  // refusing the document is just as safe
  }
  EXPECT_EQ(ass.find("root:"), std::string::npos);
  EXPECT_EQ(ass.find("aaaaaaaaaa"), std::string::npos);
  // Fully expanded, one c is 10 * 10 * 10 = 1000 letters, and the second comment holds four of
  // them. The 400 bytes allowed beyond the header leave room for the event lines but not for that.
  EXPECT_LT(ass.size(), kHeader.size() + 400);
}

TEST(DanmakuConverter, WritesTheScriptToTheGivenPath) {
  const vorlent::testing::TempFile file("danmaku", "danmaku.ass");
  const auto& path = file.path();
  const std::string xml = doc({{p_of("1,1,25,16777215"), "好"}});
  const std::string ass = convert_xml_to_ass_improved(xml, path);
  // Read in binary mode, so the comparison with the returned script is byte for byte, line ends
  // included.
  std::ifstream in(path, std::ios::binary);
  std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(written, ass);
  // The folder does not exist, so the file cannot be opened; the caller must get an exception and
  // not a script that was silently left unwritten.
  EXPECT_THROW(convert_xml_to_ass_improved(xml, std::filesystem::path("/nonexistent/dir/x.ass")),
               std::runtime_error);
}

TEST(DanmakuConverter, OtherPictureSizesMoveTheRowsAndTheCentre) {
  ImprovedDanmakuConverter conv(1280, 720);
  const std::string ass = conv.xml_to_ass(doc({{p_of("1,4,25,16777215"), "b"}}));
  EXPECT_NE(ass.find("PlayResX: 1280\nPlayResY: 720\n"), std::string::npos);
  // The centre is 1280 / 2 = 640. The first bottom row keeps its distance of 85 from the lower
  // edge: 720 - 85 = 635, as 1080 - 85 = 995 in the default size.
  EXPECT_NE(ass.find("{\\pos(640,635)\\c&H00FFFFFF}b\n"), std::string::npos);
  // The converter can be used again: its rows start empty every time.
  EXPECT_EQ(conv.xml_to_ass(doc({{p_of("1,4,25,16777215"), "b"}})), ass);
}

TEST(DanmakuConverter, WhiteSpaceBetweenEntriesChangesNothing) {
  const std::vector<D> comments = {{p_of("2,1,25,16777215"), "好"},
                                   {p_of("1,5,25,255"), "top"},
                                   {p_of("3,4,25,65280"), " \n "},  // blanks still count
                                   {p_of("4,1,36,16777215"), "tall"}};
  // The gap is more than 20000 characters long and mixes blanks, a tab and line ends, so long runs
  // of white space are covered as well as short ones.
  const std::string gap = "\n" + std::string(20000, ' ') + "\t\r\n  ";
  std::string spaced = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + gap + "<i>" + gap +
                       "<chatserver>chat.bilibili.com</chatserver>" + gap;
  for (const auto& c : comments) spaced += "<d p=\"" + c.p + "\">" + c.text + "</d>" + gap;
  spaced += "</i>" + gap;
  const std::string expected = convert_xml_to_ass_improved(doc(comments));
  // Four lines for four comments: the one made of blanks gives a line with empty text, unlike a d
  // element without any content, which gives none.
  EXPECT_EQ(events_of(expected).size(), 4u);
  EXPECT_EQ(convert_xml_to_ass_improved(spaced), expected);
}

// The first piece of text decides, even if it is blank: in "  <b>x</b>hi" it is the two blanks,
// which are stripped to an empty text, and the later "hi" is ignored. CDATA counts as a piece of
// text too. With no text at all, as in "<b/>", the comment is left out.
TEST(DanmakuConverter, MarkupInsideACommentKeepsItsFirstTextAsSent) {
  // The comment's text is its first piece of text, blank or not.
  struct Case {
    const char* content;
    const char* text;  // nullptr: left out
  };
  const Case cases[] = {
      {"  <b>x</b>hi", ""},  {"<b/>  ", ""},          {"  <!-- note -->hi", ""},
      {"hi<b/>there", "hi"}, {"<![CDATA[ c ]]>", "c"}, {"  <![CDATA[c]]>", ""},
      {"<b/>", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.content);
    // The second comment is the same in each case, so a dropped first one shows as a count of one
    // line instead of two.
    const std::string xml = "<i>\n  <d p=\"" + p_of("1,1,25,16777215") + "\">" + c.content +
                            "</d>\n  <d p=\"" + p_of("2,1,25,16777215") + "\">next</d>\n</i>";
    auto lines = events_of(convert_xml_to_ass_improved(xml));
    ASSERT_EQ(lines.size(), c.text ? 2u : 1u);
    if (c.text) {
      const std::string text = c.text;
      // The expected texts are plain ASCII, so the byte count is also the character count: "hi" is
      // 2 * 15 = 30 wide, and an empty text has width 0.
      EXPECT_EQ(lines[0], scroll_line("0:00:01.00", "0:00:02.00", 25,
                                      static_cast<int>(15 * text.size()), "&H00FFFFFF", text));
    }
  }
}

TEST(DanmakuConverter, PlainDocumentsReadInOnePassGiveTheParsersScript) {
  // Each document is in the plain form the one-pass reader takes; a comment
  // before the root's end sends the same entries through the full parser.
  const std::string p1 = p_of("1,1,25,16777215");
  const std::string p2 = p_of("2,5,36,255");
  const std::string p3 = p_of("3,4,25,65280");
  const std::vector<std::string> cases = {
      doc({{p1, "好"}, {p2, "top"}, {p3, "bottom"}}),
      "<?xml version=\"1.0\"?>\n<i>\n\t<d p=\"" + p1 + "\">a &lt;3 &amp; &quot;b&quot; " +
          "&apos;c&apos; &gt;</d>\n</i>\n",
      "<i><d x=\"&amp;\" p=\"" + p1 + "\" p=\"" + p2 + "\">first p counts</d></i>",
      "<i><d p=\"" + p1 + "\"/><d p=\"" + p2 + "\"></d><d>no p</d><d p=\"" + p3 + "\">ok</d></i>",
      "<i><d p=\"" + p1 + "\">  \n </d><d p=\"" + p2 + "\">  padded  </d><x/><y a=\"1\">t</y></i>",
      "<i><d p=\"" + p_of("1,1,25,1") + "\">a\nb</d><d p=\"" + p_of("1,1,25,1") + "&gt;\">r</d></i>",
      "<root/>",
  };
  for (const auto& plain : cases) {
    SCOPED_TRACE(plain);
    // The last "</" is the root's end tag, since it closes after its children. "<root/>" has no
    // end tag, so there the XML comment goes in front of the document.
    const auto end = plain.rfind("</");
    const std::string parsed = end == std::string::npos
                                   ? "<!-- c -->" + plain
                                   : plain.substr(0, end) + "<!-- c -->" + plain.substr(end);
    // The entries do not matter here; the test needs just the scanner's answer whether it takes
    // the document.
    struct Ignore final : PlainDanmakuVisitor {
      void on_danmaku(std::string_view, std::string_view) override {}
    } ignore;
    std::deque<std::string> decoded;
    // These two checks show that the documents really take different ways. If the scanner took
    // both or neither, the comparison below would test one way against itself.
    EXPECT_TRUE(scan_plain_danmaku(plain, decoded, ignore));
    EXPECT_FALSE(scan_plain_danmaku(parsed, decoded, ignore));
    EXPECT_EQ(convert_xml_to_ass_improved(plain), convert_xml_to_ass_improved(parsed));
  }
}
