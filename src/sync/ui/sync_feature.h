#pragma once
// The watch-together room.
#include <wx/event.h>

#include <string>

#include "app/shell/shell.h"

class wxWindow;

namespace vorlent::app {

class SyncFeature {
 public:
  explicit SyncFeature(Shell& shell) : shell_(shell) {}
  void on_sync_join();
  void on_sync_members();
  void on_sync_messages();
  bool has_open_socket() const;
  void close_socket_in_background();

 private:
  [[maybe_unused]] Shell& shell_;
};

}  // namespace vorlent::app
