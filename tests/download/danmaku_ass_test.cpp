/*
 * Checks the way from a comment reply's bytes to a subtitle file. Small builders put together XML
 * documents and compressed bodies; the conversion tests compare the resulting ASS text to the
 * byte, and the decoding tests undo compression and character sets without converting. Refusals
 * are compared by their message, which error_of takes out of the DownloadError.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include "download/danmaku_ass.h"
#include "download/danmaku_body.h"
#include "download/download_error.h"
#include "temp_dir.h"

namespace dl = vorlent::download;
using vorlent::testing::read_file;
using vorlent::testing::TempDir;
using vorlent::testing::write_file;

namespace {

// Ends without a line break because each event line brings its own in front. A document without
// comments therefore gives exactly the byte order mark and this header.
const std::string kHeader =
    "[Script Info]\n"
    "Title: Bilibili Danmaku\n"
    "ScriptType: v4.00+\n"
    "PlayResX: 1920\n"
    "PlayResY: 1080\n"
    "WrapStyle: 2\n"
    "\n"
    "[V4+ Styles]\n"
    "Format: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, OutlineColour, BackColour, "
    "Bold, Italic, Underline, StrikeOut, ScaleX, ScaleY, Spacing, Angle, BorderStyle, Outline, "
    "Shadow, Alignment, MarginL, MarginR, MarginV, Encoding\n"
    "Style: Default,微软雅黑,38,&H00FFFFFF,&H00FFFFFF,&H00000000,&H00000000,0,0,0,0,100,100,0,0,1,"
    "2,0,2,20,20,20,1\n"
    "\n"
    "[Events]\n"
    "Format: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text";

const std::string kBom = "\xEF\xBB\xBF";

std::string doc(const std::string& inner) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><i><chatserver>x</chatserver>" + inner + "</i>";
}

// The text goes in unescaped, so a case can pass entities such as &amp; through to the parser.
std::string d(const std::string& p, const std::string& text) {
  return "<d p=\"" + p + "\">" + text + "</d>";
}

// The event lines of a document, without the header.
std::string events(const std::string& xml) {
  std::string ass = dl::danmaku_to_ass_text(xml);
  EXPECT_EQ(ass.rfind(kBom + kHeader, 0), 0u);
  return ass.substr(kBom.size() + kHeader.size());
}

// The window bits select the wrapper: 15 writes a zlib stream, -15 raw deflate and 31 gzip. The
// buffer is at least deflateBound long, so a single Z_FINISH call completes the stream, and
// total_out then gives the real length.
std::string deflate(const std::string& in, int window_bits) {
  z_stream zs{};
  deflateInit2(&zs, 9, Z_DEFLATED, window_bits, 9, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&zs, in.size()) + 64, '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  zs.avail_in = static_cast<uInt>(in.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  deflate(&zs, Z_FINISH);
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}

// Gives "" when nothing was thrown, so comparing with a message also proves that the call failed.
// Exceptions of another type pass through and fail the test.
std::string error_of(const std::function<void()>& f) {
  try {
    f();
  } catch (const dl::DownloadError& e) {
    return e.what();
  }
  return "";
}

}  // namespace

// 3725.678 s is 1 h, 2 min and 5.678 s; the result ends in .67, where rounding would give .68.
// Hours have no fixed width, as 36000.5 shows.
TEST(FormatAssTime, HundredthsAreCut) {
  const std::pair<double, const char*> cases[] = {
      {3725.678, "1:02:05.67"}, {3733.678, "1:02:13.67"}, {3729.678, "1:02:09.67"},
      {0, "0:00:00.00"},        {59.999, "0:00:59.99"},   {36000.5, "10:00:00.50"},
  };
  for (const auto& [s, text] : cases) EXPECT_EQ(dl::format_ass_time(s), text) << s;
}

TEST(DanmakuAss, GoldenFile) {
  // The modes differ in placement and duration: 1 and 2 scroll for 8 s, 4 stays at the bottom and
  // 5 at the top for 4 s. The third comment has a ninth field, which must do no harm.
  std::string xml = doc(d("3725.678,1,25,16711680,0,0,0,0", "滚动") +
                        d("1.5,4,25,255,0,0,0,0", "底部") +
                        d("2.25,5,25,16777215,0,0,0,0,extra", "顶部") +
                        d("3,2,25,65280,0,0,0,0", "a{b}\\c"));
  TempDir dir;
  auto out = dir / "track.ass";
  write_file(out, "older");
  dl::convert_danmaku_to_ass(xml, out);
  // ASS writes colours as blue, green, red: 16711680 is 0xFF0000, red, and becomes 0000FF, while
  // 255 is blue and becomes FF0000. Events keep the order of the document, so the one at 1:02:05
  // stays first. Braces and backslashes in the text are escaped, since unescaped ones would be
  // read as style overrides.
  std::string expected =
      kBom + kHeader +
      "\nDialogue: 0,1:02:05.67,1:02:13.67,Default,,0,0,0,,{\\move(1920,540,0,540)\\c&H000000FF}滚动"
      "\nDialogue: 0,0:00:01.50,0:00:05.50,Default,,0,0,0,,{\\an2\\pos(960,1030)\\c&H00FF0000}底部"
      "\nDialogue: 0,0:00:02.25,0:00:06.25,Default,,0,0,0,,{\\an8\\pos(960,50)\\c&H00FFFFFF}顶部"
      "\nDialogue: 0,0:00:03.00,0:00:11.00,Default,,0,0,0,,{\\move(1920,540,0,540)\\c&H0000FF00}"
      "a\\{b\\}\\\\c";
  EXPECT_EQ(read_file(out), expected);
  // Replaced through a temporary file: nothing else is left in the folder.
  size_t entries = 0;
  for (auto& e : std::filesystem::directory_iterator(dir.path)) (void)e, ++entries;
  EXPECT_EQ(entries, 1u);
}

TEST(DanmakuAss, SkippedElements) {
  // Each element but the last breaks one rule: fewer than eight fields, an unsupported mode, a
  // time that is not finite, is negative or lies past 86400 s, a number that does not parse, no
  // text, no p, or the wrong parent. The last shows that blanks around a number and a plus sign
  // are accepted.
  std::string xml = doc(
      d("1,1,25,255,0,0,0", "seven fields") + d("1,6,25,255,0,0,0,0", "mode 6") +
      d("1,7,25,255,0,0,0,0", "mode 7") + d("1,8,25,255,0,0,0,0", "mode 8") +
      d("nan,1,25,255,0,0,0,0", "nan") + d("inf,1,25,255,0,0,0,0", "inf") +
      d("-1,1,25,255,0,0,0,0", "negative") + d("x,1,25,255,0,0,0,0", "not a number") +
      d("1e300,1,25,255,0,0,0,0", "past a day") + d("86401,1,25,255,0,0,0,0", "a day and a second") +
      d("1,1.0,25,255,0,0,0,0", "mode not whole") + d("1,1,25,red,0,0,0,0", "colour") +
      d("1,1,25,255,0,0,0,0", "") + "<d>no p</d>" +
      "<x>" + d("1,1,25,255,0,0,0,0", "not a child of the root") + "</x>" +
      d(" 2 ,+1,25, 255 ,0,0,0,0", "kept"));
  std::string ev = events(xml);
  EXPECT_EQ(ev, "\nDialogue: 0,0:00:02.00,0:00:10.00,Default,,0,0,0,,{\\move(1920,540,0,540)\\c&H00FF0000}kept");
}

TEST(DanmakuAss, HeaderOnlyEmptyAndBrokenDocuments) {
  EXPECT_EQ(events(doc("")), "");
  EXPECT_EQ(error_of([] { dl::danmaku_to_ass_text(" \n\t "); }), "弹幕内容为空");
  EXPECT_EQ(error_of([] { dl::danmaku_to_ass_text(""); }), "弹幕内容为空");
  // Only the prefix is compared; the rest of the message is left open.
  EXPECT_EQ(error_of([] { dl::danmaku_to_ass_text("<i><d p='1'>x</i>"); }).rfind("XML解析失败: ", 0),
            0u);

  TempDir dir;
  auto out = dir / "keep.ass";
  write_file(out, "older");
  EXPECT_FALSE(error_of([&] { dl::convert_danmaku_to_ass("<i><d", out); }).empty());
  EXPECT_EQ(read_file(out), "older");  // nothing written on a bad document
  // The folder "no" does not exist, so a good document whose output cannot be written must raise
  // an error too.
  EXPECT_FALSE(error_of([&] { dl::convert_danmaku_to_ass(doc(""), dir / "no" / "such.ass"); })
                   .empty());
}

TEST(DanmakuAss, LineBreaksBecomeBlanksAndEntitiesStayOff) {
  std::string ev = events(doc(d("1,5,25,0,0,0,0,0", "a\nb\r\nc\rd&amp;&#x41;")));
  EXPECT_NE(ev.find("}a b c d&A"), std::string::npos) << ev;
  // The single line break is the one that starts the event. A break left in the text would cut the
  // Dialogue line in two.
  EXPECT_EQ(std::count(ev.begin(), ev.end(), '\n'), 1);

  std::string xxe =
      "<?xml version=\"1.0\"?><!DOCTYPE i [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>"
      "<i><d p=\"1,1,25,0,0,0,0,0\">&x;</d></i>";
  std::string out;
  // Refusing the document and converting it without the entity both pass; what counts is that no
  // content of the named file reaches the output.
  try {
    out = dl::danmaku_to_ass_text(xxe);
  } catch (const dl::DownloadError&) {
  }
  EXPECT_EQ(out.find("root:"), std::string::npos);
}

// The reply's Content-Encoding headers, in order.
vorlent::service::Headers coded(std::initializer_list<const char*> values) {
  vorlent::service::Headers h;
  // One header per value, not one joined by commas, so the decoder has to gather them all and keep
  // their order.
  for (const char* v : values) h.emplace_back("Content-Encoding", v);
  return h;
}

TEST(DanmakuDecode, CompressionAndCharsets) {
  const std::string xml = doc(d("1,1,25,0,0,0,0,0", "弹幕"));
  const std::string gz = deflate(xml, 31);
  const struct {
    const char* name;
    vorlent::service::Headers headers;
    std::string body;
    std::string xml;  // empty: refused as "弹幕解压失败: ..."
  } cases[] = {
      {"zlib", coded({"deflate"}), deflate(xml, 15), xml},
      {"raw deflate, as the comment host sends it", coded({"deflate"}), deflate(xml, -15), xml},
      {"gzip without the header", {}, gz, xml},
      {"gzip", coded({"gzip"}), gz, xml},
      {"gzip labelled deflate", coded({"deflate"}), gz, xml},
      {"two gzip members without the header", {}, gz + deflate("tail", 31), xml + "tail"},
      {"two gzip members", coded({"gzip"}), gz + deflate("tail", 31), xml + "tail"},
      {"identity", coded({"identity"}), xml, xml},
      {"identity, then deflate", coded({"identity", "deflate"}), deflate(xml, -15), xml},
      {"deflate, then identity", coded({"DEFLATE", "identity"}), deflate(xml, -15), xml},
      {"bytes after a gzip member", coded({"gzip"}), gz + "tail", ""},
      {"bytes after an unlabelled gzip member", {}, gz + "tail", ""},
      {"bytes after a deflate stream", coded({"deflate"}), deflate(xml, -15) + "tail", ""},
      {"broken gzip", {}, "\x1f\x8b\x08garbage", ""},
      {"not deflate at all", coded({"deflate"}), "not deflate at all", ""},
      {"a cut gzip member", coded({"gzip"}), gz.substr(0, gz.size() - 3), ""},
  };
  // Labelled and unlabelled bodies share the loop. The gzip body labelled deflate and the raw
  // deflate cases show that the bytes decide the wrapper, not the label alone.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.xml.empty()) {
      EXPECT_EQ(error_of([&] { dl::decode_danmaku_body(c.body, c.headers); }).rfind("弹幕解压失败: ", 0),
                0u);
    } else {
      EXPECT_EQ(dl::decode_danmaku_body(c.body, c.headers), c.xml);
    }
  }

  // "弹幕" in GBK is not UTF-8; GB18030 reads what GBK cannot.
  EXPECT_EQ(dl::danmaku_bytes_to_utf8("<d>\xB5\xAF\xC4\xBB</d>"), "<d>弹幕</d>");
  // These four bytes are GB18030's form of U+0080, which UTF-8 writes as C2 80.
  EXPECT_EQ(dl::danmaku_bytes_to_utf8("\x81\x30\x81\x30ok"), "\xC2\x80ok");
  EXPECT_EQ(dl::danmaku_bytes_to_utf8("a\xFF\xFE"), "a");  // nothing reads it: bad bytes dropped
}

TEST(DanmakuDecode, DecompressionBombIsRefused) {
  // 100 MiB of zeros shrink to less than 1 MiB, so the size of the body received gives no warning;
  // the limit has to count decoded bytes. It is checked for a labelled zlib body and for gzip
  // recognised without a header, and its message differs from the one for broken data.
  std::string zeros(100u << 20, '\0');
  std::string bomb = deflate(zeros, 15);
  ASSERT_LT(bomb.size(), 1u << 20);
  EXPECT_EQ(error_of([&] { dl::decode_danmaku_body(bomb, coded({"deflate"})); }), "弹幕数据过大");
  EXPECT_EQ(error_of([&] { dl::decode_danmaku_body(deflate(zeros, 31), {}); }), "弹幕数据过大");
}
