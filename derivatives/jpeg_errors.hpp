// libjpeg's error handling for the reader and the writer of JPEG files.
// libjpeg reports errors by calling error_exit, which must not return: it
// jumps back to the setjmp of the call that failed. Only small wrappers set
// that point, and they hold nothing that needs destroying.
#pragma once

#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>

namespace brevantis::derivatives {

struct JpegErrors {
  jpeg_error_mgr base;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

// The error manager of a libjpeg object: errors jump, warnings are dropped
// (a derivative is judged by what is decoded, not by libjpeg's remarks).
inline jpeg_error_mgr* UseJpegErrors(JpegErrors& errors) {
  jpeg_error_mgr* base = jpeg_std_error(&errors.base);
  base->error_exit = [](j_common_ptr info) {
    auto* self = reinterpret_cast<JpegErrors*>(info->err);  // base is the first member
    (*info->err->format_message)(info, self->message);
    std::longjmp(self->jump, 1);
  };
  base->emit_message = [](j_common_ptr, int) {};
  return base;
}

// The setjmp point of a wrapper: JpegErrorsOf(cinfo->err).jump.
inline JpegErrors& JpegErrorsOf(jpeg_error_mgr* err) { return *reinterpret_cast<JpegErrors*>(err); }

}  // namespace brevantis::derivatives
