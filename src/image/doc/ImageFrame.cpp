#include "image/doc/ImageFrame.h"

#include "app/shell/Cantorelle4App.h"
#include "image/ImageFile.h"
#include "image/doc/ImageDialogs.h"
#include "image/doc/ImageDoc.h"
#include "image/doc/ImageView.h"

namespace cant {

void RegisterImageDocTemplate() {
  CCantorelle4App::SetTemplateFactories(kImageTemplate, {[] { return std::make_unique<CImageDoc>(); },
                                                         [] { return new CImageFrame(); },
                                                         [] { return new CImageView(); }});
  ImageSetThresholdAsker(&AskThreshold);
}

}  // namespace cant
