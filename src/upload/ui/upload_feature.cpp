#include "upload/ui/upload_feature.h"

namespace vorlent::app {

void UploadFeature::on_upload_video() {
  not_implemented("on_upload_video");
}

}  // namespace vorlent::app
