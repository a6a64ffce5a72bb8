// A label says what the control after it is only where that control has no
// text of its own: a button keeps its own label, a list is named by the
// label before it (not its scrolled window).
#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/listbox.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "fix_window.h"

namespace vorlent::testing {
namespace {

using LabelTargets = FixWindow;

// The accessible objects `widget`'s are labelled by.
std::vector<AtkObject*> labelled_by(GtkWidget* widget) {
  std::vector<AtkObject*> out;
  AtkRelationSet* set = atk_object_ref_relation_set(gtk_widget_get_accessible(widget));
  if (AtkRelation* r = atk_relation_set_get_relation_by_type(set, ATK_RELATION_LABELLED_BY)) {
    GPtrArray* targets = atk_relation_get_target(r);
    for (guint i = 0; i < targets->len; ++i) out.push_back(ATK_OBJECT(g_ptr_array_index(targets, i)));
  }
  g_object_unref(set);
  return out;
}

TEST_F(LabelTargets, AButtonKeepsItsOwnLabel) {
  auto* percent = add(new wxStaticText(panel, wxID_ANY, "0%"));
  auto* cancel = add(new wxButton(panel, wxID_ANY, wxString::FromUTF8("取消")));
  ASSERT_TRUE(show());
  pump(100);
  GtkWidget* label = static_cast<GtkWidget*>(percent->GetHandle());
  EXPECT_NE(gtk_label_get_mnemonic_widget(GTK_LABEL(label)), focus_widget(cancel));
  EXPECT_TRUE(labelled_by(focus_widget(cancel)).empty());
}

TEST_F(LabelTargets, AListIsNamedByTheLabelBeforeIt) {
  auto* heading = add(new wxStaticText(panel, wxID_ANY, wxString::FromUTF8("消息")));
  auto* list = add(new wxListBox(panel, wxID_ANY), 1);
  list->Append("a");
  ASSERT_TRUE(show());
  pump(100);
  GtkWidget* label = static_cast<GtkWidget*>(heading->GetHandle());
  GtkWidget* target = gtk_label_get_mnemonic_widget(GTK_LABEL(label));
  ASSERT_NE(target, nullptr);
  EXPECT_TRUE(GTK_IS_TREE_VIEW(target)) << G_OBJECT_TYPE_NAME(target);
  auto by = labelled_by(target);
  ASSERT_EQ(by.size(), 1u);
  EXPECT_EQ(by[0], gtk_widget_get_accessible(label));
}

// A window opened over a window whose last control is a label (a picker
// over the comments, after their status line) is read by its own title,
// not by that label.
TEST_F(LabelTargets, AWindowOpenedOverALabelIsNotNamedByIt) {
  auto* outer = new wxDialog(nullptr, wxID_ANY, wxString::FromUTF8("评论"));
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  sizer->Add(new wxButton(outer, wxID_ANY, wxString::FromUTF8("表情")));
  auto* status = new wxStaticText(outer, wxID_ANY, wxString::FromUTF8("共 5 条评论"));
  sizer->Add(status);
  outer->SetSizer(sizer);
  outer->Show();
  auto* picker = new wxDialog(outer, wxID_ANY, wxString::FromUTF8("选择表情"));
  new wxButton(picker, wxID_CANCEL, wxString::FromUTF8("取消"));
  picker->Show();
  auto* window = static_cast<GtkWidget*>(picker->GetHandle());
  ASSERT_TRUE(pump_until([&] { return gtk_widget_get_mapped(window); }));
  pump(200);
  GtkWidget* label = static_cast<GtkWidget*>(status->GetHandle());
  EXPECT_NE(gtk_label_get_mnemonic_widget(GTK_LABEL(label)), window);
  EXPECT_TRUE(labelled_by(window).empty());
}

// A group box after another is named by its own title, not by the first
// box's title as well.
TEST_F(LabelTargets, AGroupIsNotNamedByTheGroupBeforeIt) {
  std::vector<wxStaticBox*> boxes;
  for (const char* title : {"视频文件", "稿件信息"}) {
    auto* group = new wxStaticBoxSizer(wxVERTICAL, panel, wxString::FromUTF8(title));
    group->Add(new wxTextCtrl(group->GetStaticBox(), wxID_ANY));
    sizer->Add(group, 0, wxEXPAND);
    boxes.push_back(group->GetStaticBox());
  }
  ASSERT_TRUE(show());
  pump(100);
  auto* second = static_cast<GtkWidget*>(boxes[1]->GetHandle());
  ASSERT_TRUE(GTK_IS_FRAME(second));
  GtkWidget* first_title = gtk_frame_get_label_widget(GTK_FRAME(boxes[0]->GetHandle()));
  ASSERT_TRUE(first_title && GTK_IS_LABEL(first_title));
  EXPECT_NE(gtk_label_get_mnemonic_widget(GTK_LABEL(first_title)), second);
  EXPECT_TRUE(labelled_by(second).empty());
  EXPECT_STREQ(atk_object_get_name(gtk_widget_get_accessible(second)), "稿件信息");
}

}  // namespace
}  // namespace vorlent::testing
