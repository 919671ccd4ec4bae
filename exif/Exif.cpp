// Placeholder so that the tree builds; replaced by the reader.
#include "exif/Exif.h"

void TExif::ReadExif(const std::string&) { *this = TExif(); }
