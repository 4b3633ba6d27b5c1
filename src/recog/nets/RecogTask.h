#pragma once
#include "recog/nets/Image.h"

namespace duzirir {

// A job of the engine over the shared page image, made, run once and destroyed.
class RecogTask {
 public:
  RecogTask(ImagePtr image, int parameter) : image_(std::move(image)), parameter_(parameter) {}
  RecogTask(const RecogTask&) = delete;
  RecogTask& operator=(const RecogTask&) = delete;
  virtual ~RecogTask() = default;

  virtual bool Run() = 0;
  virtual void SetParameter(int value) { parameter_ = value; }
  virtual int GetParameter() const { return parameter_; }

 protected:
  const ImagePtr& image() const { return image_; }

 private:
  ImagePtr image_;
  int parameter_;
};

}  // namespace duzirir
