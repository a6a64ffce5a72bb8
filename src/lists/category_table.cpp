/*
 * Turns a nested literal of zones into one flat, fixed table and answers lookups on it. zones()
 * holds the source data, and categories() flattens it once, on first use, into rows that the other
 * lookups scan from the front. The filters return copies of rows, while find_category() returns a
 * pointer into the table itself. pgc_season_type() stands apart with a small map of its own, so a
 * change to the zones does not reach it.
 */
#include "lists/category_table.h"

#include <algorithm>
#include <map>

namespace vorlent::lists {

namespace {

// Source form of one top-level row with its sub-zones. Names are string literals, so the pointers
// copied into Category rows stay valid.
struct Zone {
  std::int64_t tid;
  const char* name;
  std::vector<std::pair<std::int64_t, const char*>> children;
};

// Top-level rows in display order; the two feeds first.
const std::vector<Zone>& zones() {
  static const std::vector<Zone> z = {
      {-1, "推荐", {}},
      {-2, "关注", {}},
      {1, "动画", {{24, "MAD·AMV"}, {25, "MMD·3D"}, {27, "综合"}, {47, "同人·手书"}, {86, "特摄"},
                   {210, "手办·模玩"}, {253, "动漫杂谈"}, {257, "配音"}}},
      {13, "番剧", {{32, "完结动画"}, {33, "连载动画"}, {51, "资讯"}, {152, "官方延伸"}}},
      {167, "国创", {{153, "国产动画"}, {168, "国产原创相关"}, {169, "布袋戏"}, {170, "资讯"},
                     {195, "动态漫·广播剧"}}},
      {3, "音乐", {{28, "原创音乐"}, {29, "音乐现场"}, {30, "VOCALOID·UTAU"}, {31, "翻唱"}, {59, "演奏"},
                   {130, "音乐综合"}, {193, "MV"}, {243, "乐评盘点"}, {244, "音乐教学"}, {265, "AI音乐"},
                   {266, "音乐粉丝饭拍"}, {267, "电台"}}},
      {129, "舞蹈", {{20, "宅舞"}, {154, "舞蹈综合"}, {156, "舞蹈教程"}, {198, "街舞"}, {199, "明星舞蹈"},
                     {200, "国风舞蹈"}, {255, "颜值·网红舞"}}},
      {4, "游戏", {{17, "单机游戏"}, {19, "Mugen"}, {65, "网络游戏"}, {121, "GMV"}, {136, "音游"},
                   {171, "电子竞技"}, {172, "手机游戏"}, {173, "桌游棋牌"}}},
      {36, "知识", {{122, "野生技术协会"}, {124, "社科·法律·心理"}, {201, "科学科普"}, {207, "财经商业"},
                    {208, "校园学习"}, {209, "职业职场"}, {228, "人文历史"}, {229, "设计·创意"}}},
      {188, "科技", {{95, "数码"}, {230, "软件应用"}, {231, "计算机技术"}, {232, "科工机械"}, {233, "极客DIY"}}},
      {234, "运动", {{164, "健身"}, {235, "篮球"}, {236, "竞技体育"}, {237, "运动文化"}, {238, "运动综合"},
                     {249, "足球"}}},
      {223, "汽车", {{176, "汽车生活"}, {227, "购车攻略"}, {240, "摩托车"}, {245, "赛车"}, {246, "改装玩车"},
                     {247, "新能源车"}, {248, "房车"}, {258, "汽车知识科普"}}},
      {160, "生活", {{21, "日常"}, {138, "搞笑"}, {161, "手工"}, {162, "绘画"}, {239, "家居房产"},
                     {250, "出行"}, {251, "三农"}, {254, "亲子"}}},
      {211, "美食", {{76, "美食制作"}, {212, "美食侦探"}, {213, "美食测评"}, {214, "田园美食"}, {215, "美食记录"}}},
      {217, "动物圈", {{75, "动物综合"}, {218, "喵星人"}, {219, "汪星人"}, {220, "动物二创"}, {221, "野生动物"},
                       {222, "小宠异宠"}}},
      {119, "鬼畜", {{22, "鬼畜调教"}, {26, "音MAD"}, {126, "人力VOCALOID"}, {127, "教程演示"}, {216, "鬼畜剧场"}}},
      {155, "时尚", {{157, "美妆护肤"}, {158, "穿搭"}, {159, "时尚潮流"}, {252, "仿妆cos"}}},
      {202, "资讯", {{203, "热点"}, {204, "环球"}, {205, "社会"}, {206, "综合"}}},
      {5, "娱乐", {{71, "综艺"}, {137, "明星综合"}, {241, "娱乐杂谈"}, {242, "娱乐粉丝创作"}, {262, "CP安利"},
                   {263, "颜值安利"}, {264, "娱乐资讯"}}},
      {181, "影视", {{85, "小剧场"}, {182, "影视杂谈"}, {183, "影视剪辑"}, {184, "预告·资讯"}, {256, "短片"},
                     {259, "AI影像"}, {260, "影视整活"}, {261, "影视综合"}}},
      {177, "纪录片", {{37, "人文·历史"}, {178, "科学·探索·自然"}, {179, "军事"}, {180, "社会·美食·旅行"}}},
      {23, "电影", {{83, "其他国家"}, {145, "欧美电影"}, {146, "日本电影"}, {147, "华语电影"}}},
      {11, "电视剧", {{185, "国产剧"}, {187, "海外剧"}}},
  };
  return z;
}

}  // namespace

const std::vector<Category>& categories() {
  static const std::vector<Category> table = [] {
    std::vector<Category> t;
    for (const Zone& z : zones()) {
      // The negative ids mark the two feeds. They get a special_type and has_children false; the
      // other zones get a null special_type and has_children true, without a look at their child
      // list.
      const char* special = z.tid == -1 ? "recommend" : z.tid == -2 ? "followings" : nullptr;
      t.push_back({z.tid, z.name, std::nullopt, special == nullptr, special});
    }
    // A second pass, so that the whole top level comes before the first child. Zone 1 is the third
    // row, but its child 24 follows only after the last zone.
    for (const Zone& z : zones())
      for (const auto& [tid, name] : z.children) t.push_back({tid, name, z.tid, false, nullptr});
    return t;
  }();
  return table;
}

std::vector<Category> top_categories() {
  std::vector<Category> out;
  for (const Category& c : categories())
    if (!c.parent_tid) out.push_back(c);
  return out;
}

// An unknown parent, a feed such as -1 or a sub-zone gives an empty list. The sort makes the order
// independent of how the literal is written.
std::vector<Category> child_categories(std::int64_t parent_tid) {
  std::vector<Category> out;
  for (const Category& c : categories())
    if (c.parent_tid && *c.parent_tid == parent_tid) out.push_back(c);
  std::sort(out.begin(), out.end(), [](const Category& a, const Category& b) { return a.tid < b.tid; });
  return out;
}

// The result is null for an unknown tid; otherwise it points into the static table and must not be
// freed.
const Category* find_category(std::int64_t tid) {
  for (const Category& c : categories())
    if (c.tid == tid) return &c;
  return nullptr;
}

// A zone's entry does not extend to its children, so each served id needs its own: 13, 32 and 33
// give 1, but 51, also under 13, gives nothing.
std::optional<int> pgc_season_type(std::int64_t tid) {
  static const std::map<std::int64_t, int> kPgc = {{13, 1}, {32, 1}, {33, 1}, {167, 4},
                                                   {153, 4}, {177, 3}, {23, 2}, {11, 5}};
  auto it = kPgc.find(tid);
  if (it == kPgc.end()) return std::nullopt;
  return it->second;
}

}  // namespace vorlent::lists
