/*
 * Turns one master into a presentation image, a thumbnail and, if asked for, a full-size JPEG, in
 * a single pass over its rows. Decode picks the decoder by extension and drives three callbacks,
 * which share their state through the locals of MakeDerivatives: begin sets up the converter, the
 * shrinker and the full-size output, and row feeds each line through them. Only after decoding are
 * the pictures turned and the remaining files written.
 */
#include "derivatives/make.hpp"

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

#include "base/unicode.hpp"
#include "derivatives/colour.hpp"
#include "derivatives/jpeg_writer.hpp"
#include "derivatives/shrink.hpp"

namespace brevantis::derivatives {

Status Decode(const std::string& path, const RowReceiver& receiver) {
  const auto dot = path.rfind('.');
  const std::string extension = dot == std::string::npos ? std::string() : AsciiLower(path.substr(dot + 1));
  if (extension == "jpg" || extension == "jpeg") return DecodeJpeg(path, receiver);
  if (extension == "tif" || extension == "tiff") return DecodeTiff(path, receiver);
  if (extension == "png") return DecodePng(path, receiver);
  return Error::InvalidArgument("Für „" + path + "“ kann keine Ableitung erstellt werden: Dateityp nicht unterstützt");
}

Result<Made> MakeDerivatives(const std::string& master, const Targets& targets, const Options& options) {
  Made made;
  std::unique_ptr<ColourConverter> colour;
  std::optional<Shrinker> shrinker;
  std::unique_ptr<JpegWriter> maxWriter;
  Picture maxPicture;  // only for a full-size image that must be turned
  std::vector<uint8_t> rgb;
  int width = 0;

  RowReceiver receiver;
  receiver.smallestSide = [&](int fullWidth, int fullHeight) {
    // A full-size image needs every pixel, so the decoder may not shrink. Otherwise, with a
    // defaultSize of 1500, a 4000 by 3000 master asks for 1500 and a 1000 by 800 one for its own
    // 1000.
    if (options.max) return std::max(fullWidth, fullHeight);
    return std::min(options.defaultSize, std::max(fullWidth, fullHeight));
  };
  receiver.begin = [&](const SourceInfo& info) -> Status {
    // The master's size as stored, before any turning; the orientation is reported beside it.
    made.width = info.fullWidth;
    made.height = info.fullHeight;
    made.pages = info.pages;
    made.orientation = info.orientation;
    colour = std::make_unique<ColourConverter>(info);
    made.profileApplied = colour->UsesProfile();
    width = info.width;
    rgb.resize(static_cast<size_t>(width) * 3);
    int w = 0, h = 0;
    FitInto(info.fullWidth, info.fullHeight, options.defaultSize, w, h);
    // A decoder that shrank while decoding may hand on rows a pixel short
    // of the size computed from the master's.
    shrinker.emplace(info.width, info.height, std::min(w, info.width), std::min(h, info.height));
    if (options.max) {
      // An upright image can be written as its rows arrive. A turned one cannot, since its first
      // row may be the master's last row or a column, so it is collected whole.
      if (info.orientation == 1) {
        auto opened = JpegWriter::Open(targets.max, info.width, info.height, options.quality);
        if (!opened) return opened.error_value();
        maxWriter = std::move(*opened);
      } else {
        maxPicture.width = info.width;
        maxPicture.height = info.height;
        maxPicture.rgb.reserve(static_cast<size_t>(info.width) * info.height * 3);
      }
    }
    return Status::Ok();
  };
  receiver.row = [&](const uint8_t* row) -> Status {
    colour->Convert(row, rgb.data(), width);
    shrinker->Row(rgb.data());
    if (maxWriter) return maxWriter->Row(rgb.data());
    if (options.max) maxPicture.rgb.insert(maxPicture.rgb.end(), rgb.begin(), rgb.end());
    return Status::Ok();
  };
  if (auto decoded = Decode(master, receiver); !decoded) return decoded.error_value();
  // Still empty if a decoder reported success without ever calling begin; there would be nothing
  // to take.
  if (!shrinker) return Error::Corruption("Bilddatei „" + master + "“ enthält kein Bild");

  Picture presentation = shrinker->Take();
  int thumbWidth = 0, thumbHeight = 0;
  FitInto(presentation.width, presentation.height, options.thumbSize, thumbWidth, thumbHeight);
  // Made from the presentation image, which is far cheaper than going back to the master. It must
  // come before the next line, which moves that picture away, and while it is still unturned, as
  // the orientation is applied to each picture once.
  Picture thumb = Orient(Shrink(presentation, thumbWidth, thumbHeight), made.orientation);
  presentation = Orient(std::move(presentation), made.orientation);
  // The full-size image first: the presentation image is what a later run
  // checks, so it appears last, when all the others are complete.
  if (maxWriter) {
    // Until here the full-size file exists only under its temporary name, so a master that breaks
    // off half-way leaves none at the target.
    if (auto finished = maxWriter->Finish(); !finished) return finished.error_value();
  } else if (options.max) {
    if (auto written = WriteJpeg(targets.max, Orient(std::move(maxPicture), made.orientation), options.quality);
        !written)
      return written.error_value();
  }
  if (auto written = WriteJpeg(targets.thumb, thumb, options.quality); !written) return written.error_value();
  if (auto written = WriteJpeg(targets.presentation, presentation, options.quality); !written)
    return written.error_value();
  return made;
}

}  // namespace brevantis::derivatives
