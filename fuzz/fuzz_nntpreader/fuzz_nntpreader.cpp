// The NNTP reader on arbitrary server output: status lines and the data
// blocks after them, arriving in pieces of any size. The first byte of the
// input sets the piece size and the block limit; the rest is what the server
// sends. A status that announces a block (1xx, 2xx) is followed by a block
// read, as the bridge does after 215 or 220.

#include "spoold/nntp/nntpreader.h"

#include <QByteArray>

#include <cstdint>
#include <cstdlib>

namespace {

constexpr char kSecret[] = "s3cret-pass";

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const qsizetype piece = 1 + (data[0] & 0x0f) * 7;
    const qsizetype limit = 16 + (data[0] >> 4) * 64;
    const QByteArray sent(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    qsizetype offered = 0;
    spoold::nntp::NntpReader reader(QStringLiteral("fuzz"), kSecret, [&](QByteArray &in) {
        if (offered >= sent.size())
            throw spoold::nntp::NntpError(QStringLiteral("end"), true);
        in += sent.mid(offered, piece);
        offered += piece;
    });
    try {
        for (;;) {
            const spoold::nntp::NntpReader::Response response = reader.readResponse();
            if (response.code < 100 || response.code > 599 || response.text.contains('\n') ||
                response.text.contains(kSecret))
                std::abort();
            if (response.code >= 300)
                continue;
            QByteArray text = "kept";
            const bool whole = reader.readBlock(&text, limit);
            if (!text.startsWith("kept") || text.size() - 4 > limit)
                std::abort(); // the block overran its limit or ate what was there
            if (!whole && text != "kept")
                std::abort(); // a dropped block left some of itself
            if (text.size() > 4 && !text.endsWith("\r\n"))
                std::abort();
        }
    } catch (const spoold::nntp::NntpError &) {
    }
    return 0;
}
