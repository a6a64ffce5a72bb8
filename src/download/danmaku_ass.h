#pragma once
// A danmaku document as a plain ASS subtitle file.
#include <filesystem>
#include <string>
#include <string_view>

namespace vorlent::download {

// The ASS text for the document (BOM included). Raises DownloadError with
// "弹幕内容为空" or "XML解析失败: " and the parser's message.
std::string danmaku_to_ass_text(std::string_view xml_content, int video_width = 1920,
                                int video_height = 1080);
// Writes that text to output_path through a temporary file renamed into place.
void convert_danmaku_to_ass(std::string_view xml_content, const std::filesystem::path& output_path,
                            int video_width = 1920, int video_height = 1080);

// "H:MM:SS.CC", hundredths cut, not rounded.
std::string format_ass_time(double seconds);

}  // namespace vorlent::download
