#pragma once

// Articles of binary newsgroups, for tests and benchmarks: random bytes, and
// a yEnc-like encoding of random bytes (lines of 128 encoded bytes, every
// byte shifted by 42, the few critical ones escaped with '='). Each has a
// short text header and may hold a marker word in the middle of its body.

#include <QByteArray>

namespace samples {

// An article of `bodyBytes` random bytes after its header.
QByteArray randomBinaryArticle(quint64 seed, qsizetype bodyBytes, const QByteArray &marker = {});

// An article of about `bodyBytes` bytes of yEnc-like lines after its header.
QByteArray yencLikeArticle(quint64 seed, qsizetype bodyBytes, const QByteArray &marker = {});

} // namespace samples
