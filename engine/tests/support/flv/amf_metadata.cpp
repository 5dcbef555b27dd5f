/*
 * Parses an AMF0 script body front to back through a Reader that keeps a position in the caller's
 * bytes. It expects the name, then an ECMA array or object, then name and value pairs up to the
 * end marker. Any surprise returns at once with ok still false, but with the entries read so far
 * kept.
 */
#include "support/flv/amf_metadata.h"

#include <cstring>

namespace {

struct Reader {
    const Bytes &data;
    size_t pos = 0;

    // pos does not pass the size, so the subtraction cannot wrap, whereas pos + n could for a huge
    // n.
    bool Has(size_t n) const { return data.size() - pos >= n; }
    // Big-endian and without a bounds check: call Has first. The bytes 00 05 give 5.
    uint32_t Be(int bytes) {
        uint32_t value = 0;
        for (int i = 0; i < bytes; ++i) value = value << 8 | data[pos++];
        return value;
    }
    bool ShortString(std::string *text) {
        if (!Has(2)) return false;
        size_t len = Be(2);
        if (!Has(len)) return false;
        text->assign(data.begin() + pos, data.begin() + pos + len);
        pos += len;
        return true;
    }
    bool TypedString(std::string *text) { return Has(1) && data[pos++] == 0x02 && ShortString(text); }
};

}  // namespace

AmfMetadata ReadAmfMetadata(const Bytes &body) {
    AmfMetadata meta;
    Reader in{body};
    std::string name;
    if (!in.TypedString(&name)) return meta;
    if (name == "@setDataFrame" && !in.TypedString(&name)) return meta;
    if (name != "onMetaData" || !in.Has(1)) return meta;
    uint8_t container = body[in.pos++];
    if (container == 0x08) {
        if (!in.Has(4)) return meta;
        // Recorded for the test to compare; the loop below goes by the end marker, not by this
        // count.
        meta.declared_count = in.Be(4);
    } else if (container != 0x03) {
        return meta;
    }
    while (in.ShortString(&name)) {
        // The end marker is an empty name followed by 0x09, so the bytes 00 00 09.
        if (name.empty()) {
            meta.ok = in.Has(1) && body[in.pos] == 0x09;
            return meta;
        }
        if (!in.Has(1)) return meta;
        uint8_t type = body[in.pos++];
        if (type == 0x00 && in.Has(8)) {
            uint64_t bits = (uint64_t(in.Be(4)) << 32) | in.Be(4);
            double value;
            std::memcpy(&value, &bits, sizeof(value));
            meta.numbers[name] = value;
        } else if (type == 0x01 && in.Has(1)) {
            meta.numbers[name] = body[in.pos++] != 0;
        } else if (type == 0x02) {
            // Text values are skipped, but the entry's name still goes into order.
            std::string ignored;
            if (!in.ShortString(&ignored)) return meta;
        } else {
            return meta;
        }
        meta.order.push_back(name);
    }
    return meta;
}
