// KDE Plasma's restore data (a Qt QDataStream of a QVariantMap), as any bytes may make it: no crash,
// no hang, no read beyond the bytes.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/linux/portal/KeptChoice.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    platform::portal::keptChoiceOf("KDE", 1, std::string_view(reinterpret_cast<const char*>(bytes), size));
    return 0;
}
