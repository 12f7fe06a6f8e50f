// The article text functions of the connection object on arbitrary text:
// the header block, a header field and the summary line.

#include "connection/zbCorvane.h"

#include <QByteArray>

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray text(reinterpret_cast<const char *>(data), qsizetype(size));
    const QByteArray header = TCorvane::ExtractHeader(text);
    if (header.size() > text.size())
        __builtin_trap();
    for (const char *field : {"Subject", "From", "Date", "Message-ID", "subject", ""})
        TCorvane::GetHeaderField(text, field);
    // The field name may come from the input too.
    const qsizetype colon = text.indexOf(':');
    if (colon > 0)
        TCorvane::GetHeaderField(text, text.left(colon));
    TCorvane::ArticleSummary(header);
    TCorvane::ArticleSummary(text);
    return 0;
}
