// Whole-file reads and writes for the authoring tools and tests.
#ifndef DIC_AUTHORING_FILES_H_
#define DIC_AUTHORING_FILES_H_

#include <cstdint>
#include <string>
#include <vector>

namespace authoring {

bool read_file(const std::string& path, std::vector<uint8_t>& bytes);
bool write_file(const std::string& path, const std::vector<uint8_t>& bytes);

}  // namespace authoring

#endif  // DIC_AUTHORING_FILES_H_
