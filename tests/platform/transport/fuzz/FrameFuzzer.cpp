// libFuzzer target for everything a peer's bytes go through: the frame
// reader, the CBOR parser and the Variant decoder. The first input byte
// chooses between raw stream bytes and a CBOR body behind a correct length
// prefix, so the fuzzer reaches the decoder without guessing lengths.
#include "core/Automation.h"
#include "transport/Frame.h"
#include "transport/VariantCbor.h"

#include <QtEndian>
#include <cstdint>

using namespace tessaro;
using namespace tessaro::transport;

namespace {
class AnyObject : public DispatchObject
{
};

class FuzzMapper : public ObjectMapper
{
public:
    qint64 idForObject(const AutomationRef &) override { return 1; }
    AutomationRef objectForId(qint64 id) override
    {
        if (id < 0)
            throw Exception(QStringLiteral("no such object"));
        return std::make_shared<AnyObject>();
    }
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    QByteArray bytes(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    if (data[0] & 1) {
        QByteArray header(FrameHeaderSize, Qt::Uninitialized);
        qToBigEndian(quint32(bytes.size()), header.data());
        bytes.prepend(header);
    }
    FrameReader reader(1 << 20);
    FuzzMapper mapper;
    reader.append(bytes);
    try {
        while (const std::optional<QCborMap> message = reader.next()) {
            for (auto it = message->constBegin(); it != message->constEnd(); ++it) {
                try {
                    const Variant v = decodeVariant(it.value(), &mapper);
                    // What decodes must encode again.
                    encodeVariant(v, &mapper);
                } catch (const ProtocolError &) {
                }
            }
        }
    } catch (const ProtocolError &) {
    }
    return 0;
}
