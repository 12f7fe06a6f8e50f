/*
 * Builds binary-looking test posts from a seed alone, so equal arguments give equal articles on
 * one machine. Both generators draw their body from randomBytes(), so for one seed and size the
 * yEnc-like post encodes the very bytes that the random post carries, apart from the marker. The
 * header is joined on last, which puts the marker in the middle of the body rather than of the
 * whole article.
 */
#include "samples/binaryarticles.h"

#include <QRandomGenerator>

#include <cstdint>
#include <cstring>

namespace samples {

namespace {

QByteArray headerOf(quint64 seed, const char *kind)
{
    return "Newsgroups: alt.binaries.test\r\nSubject: " + QByteArray(kind) + ' ' +
           QByteArray::number(seed) + "\r\nMessage-ID: <" + kind + '.' + QByteArray::number(seed) +
           "@binaries.example>\r\n\r\n";
}

QByteArray withMarker(QByteArray body, const QByteArray &marker)
{
    // Overwrites rather than inserts: a 6-byte marker in a body of 1000 replaces bytes 500 to 505
    // and the size stays 1000. A body no longer than the marker goes without it.
    if (!marker.isEmpty() && body.size() > marker.size())
        body.replace(body.size() / 2, marker.size(), marker);
    return body;
}

QByteArray randomBytes(quint64 seed, qsizetype count)
{
    QRandomGenerator random(quint32(seed) ^ quint32(seed >> 32));
    QByteArray bytes(count, Qt::Uninitialized);
    qsizetype at = 0;
    for (; at + 4 <= count; at += 4) {
        const quint32 word = random.generate();
        std::memcpy(bytes.data() + at, &word, 4);
    }
    for (; at < count; ++at)
        bytes[at] = char(random.generate());
    return bytes;
}

} // namespace

QByteArray randomBinaryArticle(quint64 seed, qsizetype bodyBytes, const QByteArray &marker)
{
    return headerOf(seed, "random") + withMarker(randomBytes(seed, bodyBytes), marker);
}

QByteArray yencLikeArticle(quint64 seed, qsizetype bodyBytes, const QByteArray &marker)
{
    constexpr int kLineBytes = 128;
    const QByteArray raw = randomBytes(seed, bodyBytes);
    QByteArray body = "=ybegin line=128 size=" + QByteArray::number(bodyBytes) + " name=part" +
                      QByteArray::number(seed) + ".bin\r\n";
    // The extra 1/32 is 1/64 for escapes (4 of 256 byte values need one) plus 1/64 for the 2
    // line-end bytes per 128.
    body.reserve(bodyBytes + bodyBytes / 32);
    int column = 0;
    for (const char byte : raw) {
        const char encoded = char(std::uint8_t(byte) + 42);
        // The test is on the shifted byte: raw 19 becomes 61, which is '=', and goes out as '='
        // and 125.
        if (encoded == '\0' || encoded == '\n' || encoded == '\r' || encoded == '=') {
            body += '=';
            body += char(std::uint8_t(encoded) + 64);
            column += 2;
        } else {
            body += encoded;
            ++column;
        }
        // An escape pair is not split: one that starts at column 127 makes a line of 129 bytes,
        // hence >= and not ==.
        if (column >= kLineBytes) {
            body += "\r\n";
            column = 0;
        }
    }
    body += "\r\n=yend size=" + QByteArray::number(bodyBytes) + "\r\n";
    // The marker goes in after the encoding, so a plain search finds it; placed in the raw bytes
    // it would be shifted too.
    return headerOf(seed, "yenc") + withMarker(body, marker);
}

} // namespace samples
