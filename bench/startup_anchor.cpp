// The start-up benchmark's anchor: the least a wx program with the same list
// control does to show rows. A frame with a panel and a wxDataViewListCtrl of
// four columns; once shown, one batch of twelve rows goes in and the same
// marker as the program's is printed.
#include <X11/Xlib.h>
#include <wx/dataview.h>
#include <wx/wx.h>

#include <cstdio>
#include <cstdlib>

namespace {

class AnchorApp : public wxApp {
 public:
  bool OnInit() override {
    auto* frame = new wxFrame(nullptr, wxID_ANY, "anchor", wxDefaultPosition, wxSize(860, 640));
    auto* panel = new wxPanel(frame);
    auto* list = new wxDataViewListCtrl(panel, wxID_ANY);
    for (const char* title : {"title", "author", "date", "length"})
      list->AppendTextColumn(wxString::FromUTF8(title), wxDATAVIEW_CELL_INERT, 150);
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(list, 1, wxEXPAND | wxALL, 8);
    panel->SetSizer(sizer);
    frame->CreateStatusBar(1);
    frame->Show();
    // Rows come one event-loop turn after the show, as a loaded page does.
    CallAfter([list] {
      for (int i = 0; i < 12; ++i) {
        wxVector<wxVariant> row;
        for (const char* cell : {"a video title", "an author", "2024-01-01", "3:25"})
          row.push_back(wxVariant(wxString::FromUTF8(cell)));
        list->AppendItem(row);
      }
      std::printf("[DEBUG] main list: first rows shown\n");
      std::fflush(stdout);
    });
    return true;
  }
};

}  // namespace

wxIMPLEMENT_APP_NO_MAIN(AnchorApp);

int main(int argc, char** argv) {
  XInitThreads();
  setenv("GDK_BACKEND", "x11", 1);
  return wxEntry(argc, argv);
}
