/*
 * Works out target sizes, shrinks RGB pictures by area averaging and turns them to their
 * orientation. A Shrinker is built for fixed sizes, gets the input rows from top to bottom through
 * Row, and gives up its picture through Take. Each input row is first shrunk across into line_,
 * then spread over sum_ and next_, which change places whenever an output row is complete. Shrink
 * runs this over a picture that is already in memory.
 */
#include "derivatives/shrink.hpp"

#include <algorithm>
#include <cmath>

namespace brevantis::derivatives {

// Both sides use the same scale, so the proportions hold up to rounding. The clamp keeps a thin
// side at one pixel: 1500x7 fitted into 150 gives 0.7, rounded to 1, and 1500x2 gives 0.2, raised
// from 0 to 1.
void FitInto(int width, int height, int longest, int& outWidth, int& outHeight) {
  const int longer = std::max(width, height);
  if (longer <= longest) {
    outWidth = width;
    outHeight = height;
    return;
  }
  const double scale = static_cast<double>(longest) / longer;
  outWidth = std::clamp(static_cast<int>(std::lround(width * scale)), 1, longest);
  outHeight = std::clamp(static_cast<int>(std::lround(height * scale)), 1, longest);
}

Shrinker::Shrinker(int width, int height, int outWidth, int outHeight) : width_(width), height_(height) {
  out_.width = outWidth;
  out_.height = outHeight;
  out_.rgb.resize(static_cast<size_t>(outWidth) * outHeight * 3);
  // Input pixel j spans [j*outWidth, (j+1)*outWidth) and output column x
  // spans [x*width, (x+1)*width), both in 1/width-ths of an output pixel: an
  // input pixel falls into at most two output columns.
  column_.resize(width);
  firstShare_.resize(width);
  for (int j = 0; j < width; ++j) {
    // Shrinking 3 pixels to 2, pixel 1 spans 2 to 4 and the boundary is 3. It gives 1/3 to column
    // 0 and the other 1/3 to column 1.
    const int64_t start = int64_t{j} * outWidth, end = start + outWidth;
    const int x = static_cast<int>(start / width);
    const int64_t boundary = int64_t{x + 1} * width;
    column_[j] = x;
    firstShare_[j] = static_cast<float>(std::min(end, boundary) - start) / width;
  }
  // One spare pixel at the end takes the second share of the last column's input pixels. That
  // share is zero, but Row writes it without a test.
  line_.assign(static_cast<size_t>(outWidth + 1) * 3, 0.f);
  sum_.assign(static_cast<size_t>(outWidth) * 3, 0.f);
  next_.assign(static_cast<size_t>(outWidth) * 3, 0.f);
}

// Rows must come in order, since inRow_ alone decides where each one lands. Rows beyond the height
// are ignored.
void Shrinker::Row(const uint8_t* rgb) {
  if (inRow_ >= height_) return;
  const int outWidth = out_.width, outHeight = out_.height;
  std::fill(line_.begin(), line_.end(), 0.f);
  float* line = line_.data();
  for (int j = 0; j < width_; ++j) {
    const float a = firstShare_[j];
    const float b = static_cast<float>(outWidth) / width_ - a;
    float* at = line + column_[j] * 3;
    const uint8_t* p = rgb + j * 3;
    at[0] += a * p[0], at[1] += a * p[1], at[2] += a * p[2];
    at[3] += b * p[0], at[4] += b * p[1], at[5] += b * p[2];
  }
  // The same split down the rows.
  const int64_t start = int64_t{inRow_} * outHeight, end = start + outHeight;
  const int y = static_cast<int>(start / height_);
  const int64_t boundary = int64_t{y + 1} * height_;
  const float a = static_cast<float>(std::min(end, boundary) - start) / height_;
  const float b = static_cast<float>(outHeight) / height_ - a;
  const size_t n = static_cast<size_t>(outWidth) * 3;
  for (size_t i = 0; i < n; ++i) sum_[i] += a * line[i];
  // The second share is above zero only when this input row crosses into the next output row.
  if (b > 0) for (size_t i = 0; i < n; ++i) next_[i] += b * line[i];
  ++inRow_;
  // The output row is complete when the next input row starts in a later one.
  const bool last = inRow_ == height_;
  if (last || int64_t{inRow_} * outHeight >= boundary) {
    uint8_t* out = &out_.rgb[static_cast<size_t>(y) * n];
    for (size_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(std::clamp(std::lround(sum_[i]), 0L, 255L));
    // What already belongs to the next output row becomes the running sum, and the buffer behind
    // it starts again from zero.
    std::swap(sum_, next_);
    std::fill(next_.begin(), next_.end(), 0.f);
  }
}

// Moves the picture out, so call it once, after the last row.
Picture Shrinker::Take() { return std::move(out_); }

Picture Shrink(const Picture& picture, int outWidth, int outHeight) {
  if (outWidth == picture.width && outHeight == picture.height) return picture;
  Shrinker shrinker(picture.width, picture.height, outWidth, outHeight);
  const size_t stride = static_cast<size_t>(picture.width) * 3;
  for (int y = 0; y < picture.height; ++y) shrinker.Row(&picture.rgb[y * stride]);
  return shrinker.Take();
}

// Walks over the output and looks up the stored pixel for each place. Values outside 2 to 8 return
// the picture unchanged.
Picture Orient(Picture in, int orientation) {
  if (orientation < 2 || orientation > 8) return in;
  const int w = in.width, h = in.height;
  // Orientations 5 to 8 swap the sides, so out is h wide and w high.
  const bool turned = orientation >= 5;
  Picture out;
  out.width = turned ? h : w;
  out.height = turned ? w : h;
  out.rgb.resize(in.rgb.size());
  for (int y = 0; y < out.height; ++y) {
    for (int x = 0; x < out.width; ++x) {
      int sx = x, sy = y;
      switch (orientation) {
        case 2: sx = w - 1 - x; break;
        case 3: sx = w - 1 - x, sy = h - 1 - y; break;
        case 4: sy = h - 1 - y; break;
        case 5: sx = y, sy = x; break;
        // For 6 the top left output pixel comes from the stored bottom left one, which is a
        // quarter turn clockwise.
        case 6: sx = y, sy = h - 1 - x; break;
        case 7: sx = w - 1 - y, sy = h - 1 - x; break;
        case 8: sx = w - 1 - y, sy = x; break;
      }
      const uint8_t* p = &in.rgb[(static_cast<size_t>(sy) * w + sx) * 3];
      uint8_t* q = &out.rgb[(static_cast<size_t>(y) * out.width + x) * 3];
      q[0] = p[0], q[1] = p[1], q[2] = p[2];
    }
  }
  return out;
}

}  // namespace brevantis::derivatives
