#include "sync/ui/sync_feature.h"

namespace vorlent::app {

void SyncFeature::on_sync_join() {
  not_implemented("on_sync_join");
}

void SyncFeature::on_sync_members() {
  not_implemented("on_sync_members");
}

void SyncFeature::on_sync_messages() {
  not_implemented("on_sync_messages");
}

bool SyncFeature::has_open_socket() const {
  return false;
}

void SyncFeature::close_socket_in_background() {}

}  // namespace vorlent::app
