// Reasons of failed calls for messages.
#include "platform/system_error.h"

#include <cstring>

#include "platform/charset.h"
#include "platform/console.h"

namespace platform {

std::string error_text(int error) {
  // The program runs in the C locale for messages: the text is English ASCII.
  const char* text = std::strerror(error);
  return text ? text : string_printf("error %d", error);
}

void err_path_error(const char* path, int error) {
  if (error == 0) return;
  err_printf("dic: %s: %s\n", user_to_sjis(path).c_str(), error_text(error).c_str());
}

}  // namespace platform
