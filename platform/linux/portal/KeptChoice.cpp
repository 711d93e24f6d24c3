#include "platform/linux/portal/KeptChoice.h"

#include <gio/gio.h>

#include <memory>
#include <optional>

namespace platform::portal {

namespace {

constexpr int kLookupTimeoutMs = 1000;
constexpr int kDeepestValue = 8;   // lists within lists: the backend writes two levels

// Qt's QDataStream as Qt 5 and Qt 6 write a QVariantMap: big-endian numbers, strings as UTF-16
// with their byte count in front, each value as a type id, a null flag and the value.
class QtStream {
public:
    explicit QtStream(std::string_view bytes) : bytes_(bytes) {}

    std::optional<std::uint32_t> number() {
        if (bytes_.size() - at_ < 4) return std::nullopt;
        std::uint32_t value = 0;
        for (int i = 0; i < 4; ++i) value = (value << 8) | static_cast<std::uint8_t>(bytes_[at_++]);
        return value;
    }
    bool skip(std::size_t count) {
        if (bytes_.size() - at_ < count) return false;
        at_ += count;
        return true;
    }
    // A string or byte array's bytes (0xFFFFFFFF: a null one, without bytes).
    std::optional<std::string_view> block() {
        const auto size = number();
        if (!size) return std::nullopt;
        if (*size == 0xFFFFFFFFu) return std::string_view();
        if (bytes_.size() - at_ < *size) return std::nullopt;
        const std::string_view block = bytes_.substr(at_, *size);
        at_ += *size;
        return block;
    }
    std::optional<std::string_view> string() {
        const auto text = block();
        if (!text || text->size() % 2 != 0) return std::nullopt;
        return text;
    }

    // One value of the kinds a restore payload holds; false for any other kind, whose size
    // cannot be known.
    bool skipValue(int depth) {
        const auto type = number();
        if (!type || !skip(1) || depth > kDeepestValue) return false;   // the null flag
        switch (*type) {
            case 0: return true;                          // invalid: nothing follows
            case 1: return skip(1);                       // bool
            case 2: case 3: return skip(4);               // int, uint
            case 4: case 5: case 6: return skip(8);       // long long, unsigned long long, double
            case 7: return skip(2);                       // QChar
            case 8: return skipMap(depth + 1);            // QVariantMap
            case 9: return skipList(depth + 1, [&] { return skipValue(depth + 1); });   // QVariantList
            case 10: return string().has_value();         // QString
            case 11: return skipList(depth + 1, [&] { return string().has_value(); });   // QStringList
            case 12: return block().has_value();          // QByteArray
            case 19: return skip(16);                     // QRect: four 32-bit edges
            default: return false;
        }
    }
    template <typename Each>
    bool skipList(int depth, Each each) {
        const auto count = number();
        if (!count || depth > kDeepestValue) return false;
        // Every entry takes bytes: a count larger than what is left runs out below.
        for (std::uint32_t i = 0; i < *count; ++i) {
            if (!each()) return false;
        }
        return true;
    }
    bool skipMap(int depth) {
        return skipList(depth, [&] { return string().has_value() && skipValue(depth); });
    }

private:
    std::string_view bytes_;
    std::size_t at_ = 0;
};

// "windows" as QString writes it.
constexpr std::string_view kWindowsKey{"\0w\0i\0n\0d\0o\0w\0s", 14};
constexpr std::uint32_t kStringList = 11;
// Qt 6 writes a value of a program's own type with this id, then the type's name as a C string
// (its length counting the closing zero).
constexpr std::uint32_t kQt6UserType = 65536;
constexpr std::string_view kWindowRestoreInfoList{"QList<WindowRestoreInfo>\0", 25};

// UTF-16 (big-endian, as QString streams it) as UTF-8; a lone surrogate becomes U+FFFD.
std::string utf8(std::string_view utf16) {
    std::string text;
    const auto unit = [&](std::size_t i) {
        return static_cast<char32_t>((static_cast<std::uint8_t>(utf16[i]) << 8) |
                                     static_cast<std::uint8_t>(utf16[i + 1]));
    };
    for (std::size_t i = 0; i + 1 < utf16.size(); i += 2) {
        char32_t c = unit(i);
        if (c >= 0xD800 && c <= 0xDBFF && i + 3 < utf16.size() && unit(i + 2) >= 0xDC00 && unit(i + 2) <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (unit(i + 2) - 0xDC00);
            i += 2;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        if (c < 0x80) {
            text += static_cast<char>(c);
        } else if (c < 0x800) {
            text += {static_cast<char>(0xC0 | (c >> 6)), static_cast<char>(0x80 | (c & 0x3F))};
        } else if (c < 0x10000) {
            text += {static_cast<char>(0xE0 | (c >> 12)), static_cast<char>(0x80 | ((c >> 6) & 0x3F)),
                     static_cast<char>(0x80 | (c & 0x3F))};
        } else {
            text += {static_cast<char>(0xF0 | (c >> 18)), static_cast<char>(0x80 | ((c >> 12) & 0x3F)),
                     static_cast<char>(0x80 | ((c >> 6) & 0x3F)), static_cast<char>(0x80 | (c & 0x3F))};
        }
    }
    return text;
}

// The "windows" value, the stream standing after its type id.
KeptChoice windowsOf(QtStream& stream, std::uint32_t type) {
    if ((type != kStringList && type != kQt6UserType) || !stream.skip(1)) return {};   // the null flag
    if (type == kQt6UserType) {
        const auto name = stream.block();
        if (!name || *name != kWindowRestoreInfoList) return {};
    }
    const auto windows = stream.number();
    if (!windows || *windows == 0) return {};
    KeptChoice choice;
    for (std::uint32_t w = 0; w < *windows; ++w) {
        const auto first = stream.string();   // a uuid, or an application id
        const auto second = type == kQt6UserType ? stream.string() : std::optional<std::string_view>("");
        if (!first || !second) return {};
        if (w == 0 && type == kQt6UserType) {
            choice.application = utf8(*first);
            choice.title = utf8(*second);
        }
    }
    choice.kind = type == kStringList ? KeptChoice::Kind::windowsByUuid : KeptChoice::Kind::windowByTitle;
    return choice;
}

struct VariantDeleter {
    void operator()(GVariant* value) const { g_variant_unref(value); }
};
using VariantPtr = std::unique_ptr<GVariant, VariantDeleter>;

}  // namespace

KeptChoice keptChoiceOf(std::string_view vendor, std::uint32_t version, std::string_view payload) {
    if (vendor != "KDE" || version != 1) return {};
    QtStream stream(payload);
    const auto entries = stream.number();
    if (!entries) return {};
    for (std::uint32_t i = 0; i < *entries; ++i) {
        const auto key = stream.string();
        if (!key) return {};
        if (*key != kWindowsKey) {
            if (!stream.skipValue(1)) return {};
            continue;
        }
        const auto type = stream.number();
        return type ? windowsOf(stream, *type) : KeptChoice{};
    }
    return {};
}

KeptChoice keptChoice(const std::string& token) {
    GError* error = nullptr;
    GDBusConnection* session = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!session) {
        g_error_free(error);
        return {};
    }
    const VariantPtr reply(g_dbus_connection_call_sync(
        session, "org.freedesktop.impl.portal.PermissionStore", "/org/freedesktop/impl/portal/PermissionStore",
        "org.freedesktop.impl.portal.PermissionStore", "Lookup", g_variant_new("(ss)", "screencast", token.c_str()),
        G_VARIANT_TYPE("(a{sas}v)"), G_DBUS_CALL_FLAGS_NONE, kLookupTimeoutMs, nullptr, &error));
    g_object_unref(session);
    if (!reply) {
        g_error_free(error);
        return {};
    }
    // The entry's data is the backend's restore data: (vendor, version, payload).
    const VariantPtr data(g_variant_get_child_value(reply.get(), 1));
    const VariantPtr restore(g_variant_get_variant(data.get()));
    if (!g_variant_is_of_type(restore.get(), G_VARIANT_TYPE("(suv)"))) return {};
    const gchar* vendor = nullptr;
    guint32 version = 0;
    GVariant* raw = nullptr;
    g_variant_get(restore.get(), "(&suv)", &vendor, &version, &raw);
    const VariantPtr payload(raw);
    if (!g_variant_is_of_type(payload.get(), G_VARIANT_TYPE_BYTESTRING)) return {};
    gsize size = 0;
    const auto* bytes = static_cast<const char*>(g_variant_get_fixed_array(payload.get(), &size, 1));
    return keptChoiceOf(vendor ? vendor : "", version, std::string_view(bytes ? bytes : "", bytes ? size : 0));
}

}  // namespace platform::portal
