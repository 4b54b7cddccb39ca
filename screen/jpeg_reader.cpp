#include "screen/jpeg_reader.h"

#include <utility>

#ifdef DIC_HAVE_JPEG
#include <jpeglib.h>

#include <csetjmp>
#include <cstdio>
#endif

namespace screen {

#ifdef DIC_HAVE_JPEG
namespace {

// libjpeg's errors end in a jump back to decode_jpeg with the message kept;
// its warnings (data that it reads past) are not shown.
struct JpegError {
  jpeg_error_mgr manager;
  std::jmp_buf back;
  char message[JMSG_LENGTH_MAX];
};

void on_error(j_common_ptr info) {
  JpegError* error = reinterpret_cast<JpegError*>(info->err);
  (*info->err->format_message)(info, error->message);
  std::longjmp(error->back, 1);
}

void on_message(j_common_ptr, int) {}

}  // namespace

std::string decode_jpeg(const uint8_t* data, size_t size, codec::RgbImage& out) {
  out = codec::RgbImage();
  if (data == nullptr || size == 0) return "empty";
  if (size > 0xFFFFFFFFu) return "too large";
  jpeg_decompress_struct info;
  JpegError error;
  info.err = jpeg_std_error(&error.manager);
  error.manager.error_exit = on_error;
  error.manager.emit_message = on_message;
  error.message[0] = '\0';
  // Everything the jump may come back to is made before setjmp and not
  // changed after it but through pointers.
  codec::RgbImage* image = new codec::RgbImage();
  if (setjmp(error.back) != 0) {
    jpeg_destroy_decompress(&info);
    delete image;
    return error.message[0] ? error.message : "malformed";
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, data, static_cast<unsigned long>(size));
  jpeg_read_header(&info, TRUE);
  if (info.image_width == 0 || info.image_height == 0) {
    jpeg_destroy_decompress(&info);
    delete image;
    return "empty";
  }
  if (static_cast<unsigned long long>(info.image_width) * info.image_height >
      static_cast<unsigned long long>(codec::kMaxPicturePixels)) {
    jpeg_destroy_decompress(&info);
    delete image;
    return "too large";
  }
  info.out_color_space = JCS_RGB;
  jpeg_start_decompress(&info);
  image->width = static_cast<int>(info.output_width);
  image->height = static_cast<int>(info.output_height);
  if (info.output_components != 3 ||
      static_cast<unsigned long long>(info.output_width) * info.output_height >
          static_cast<unsigned long long>(codec::kMaxPicturePixels)) {
    jpeg_destroy_decompress(&info);
    delete image;
    return "unsupported";
  }
  const size_t stride = static_cast<size_t>(info.output_width) * 3;
  image->rgb.resize(stride * info.output_height);
  while (info.output_scanline < info.output_height) {
    JSAMPROW row = image->rgb.data() + stride * info.output_scanline;
    if (jpeg_read_scanlines(&info, &row, 1) != 1) break;
  }
  // A file cut short ends in gray rows (libjpeg's warning); the picture is
  // drawn as far as it goes.
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  out = std::move(*image);
  delete image;
  return "";
}
#else
std::string decode_jpeg(const uint8_t*, size_t, codec::RgbImage& out) {
  out = codec::RgbImage();
  return "not decoded";
}
#endif

}  // namespace screen
